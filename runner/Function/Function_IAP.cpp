/*
 * Connects the iap_* names to the IAP module: arguments are unpacked, passed on, and the answers
 * returned as reals, a bool becoming 1 or 0. Calls that give no answer leave the result untouched.
 * InitIAPFunctions registers the table's rows from top to bottom, so the table fixes both the
 * order and the argument counts.
 */
#include "Function/Function_IAP.h"

#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Data_Structures.h"
#include "IAP/IAP_Main.h"

namespace {

KSL_BUILTIN(F_IapActivate)
{
    if (argc >= 1 && args) IAP_Activate(&args[0]);
}

KSL_BUILTIN(F_IapStatus) { Result_Real(result, IAP_StoreState()); }

KSL_BUILTIN(F_IapAcquire)
{
    BuiltinArgs a(argc, args, 2);
    const char* payload = a.S(1);
    Result_Real(result, IAP_Acquire(a.At(0), payload));
}

KSL_BUILTIN(F_IapConsume)
{
    BuiltinArgs a(argc, args, 1);
    IAP_Consume(a.At(0));
}

KSL_BUILTIN(F_IapEnumerateProducts)
{
    BuiltinArgs a(argc, args, 1);
    // A false answer is reported as a missing data structure index, the argument being the index
    // the products go to.
    if (!IAP_EnumerateProducts(a.I32(0))) DS_ReportError(kDSMissingIndexMessage);
}

KSL_BUILTIN(F_IapRestoreAll) { IAP_RestoreAll(); }

KSL_BUILTIN(F_IapProductDetails)
{
    BuiltinArgs a(argc, args, 2);
    // The script supplies the map that the details go into, so the result only says whether the
    // call succeeded.
    const int32_t map = a.Index(1);
    Result_Real(result, IAP_ProductDetails(a.At(0), map) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_IapPurchaseDetails)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t map = a.Index(1);
    Result_Real(result, IAP_PurchaseDetails(a.At(0), map) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_IapDeprecated) { Error_Show("IAP routine has been deprecated", true); }

// Two names may share a body, as iap_status and iap_store_status do, yet each keeps its own row
// and place.
const BuiltinRow kIAPRows[] = {
    {"iap_activate", F_IapActivate, 1, 0},
    {"iap_status", F_IapStatus, 0, 0},
    {"iap_store_status", F_IapStatus, 0, 0},
    {"iap_acquire", F_IapAcquire, 2, 0},
    {"iap_consume", F_IapConsume, 1, 0},
    {"iap_enumerate_products", F_IapEnumerateProducts, 1, 0},
    {"iap_restore_all", F_IapRestoreAll, 0, 0},
    {"iap_product_details", F_IapProductDetails, 2, 0},
    {"iap_purchase_details", F_IapPurchaseDetails, 2, 0},
    {"iap_event_queue", F_IapDeprecated, 0, 0},
    {"iap_product_status", F_IapDeprecated, 1, 0},
    {"iap_is_downloaded", F_IapDeprecated, 1, 0},
    {"iap_product_files", F_IapDeprecated, 2, 0},
    {"iap_files_purchased", F_IapDeprecated, 0, 0},
};

}  // namespace

void InitIAPFunctions()
{
    for (const BuiltinRow& row : kIAPRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
