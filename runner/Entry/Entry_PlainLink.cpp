// The plain runner's side of the compiled-code link: no linked archive and
// no compiled code, so it loads the "-game" file or "data.win" beside it and
// runs the archive's bytecode.
#include "Code/Code_Exec.h"

void LinkRecord_Fill(COMPILED_CODE_LINK* link) { *link = COMPILED_CODE_LINK{}; }
