// PLACEHOLDER for the container text form (ds_*_write / ds_*_read).
//
// The hexadecimal text form of the containers is not built yet. Until it is,
// every writer hands back no text and every reader changes nothing, and
// both report that the text form is missing. The module that builds the
// text form replaces this whole file with the real definitions of these
// twelve member functions; nothing else needs to change (the built-ins in
// Function/Function_Data_Structures.cpp already call them).
#include <cstdio>

#include "Function/Function_Data_Structures.h"

namespace {
void Missing(const char* what)
{
    char message[128];
    snprintf(message, sizeof message, "%s: the container text form is not available", what);
    DS_ReportError(message);
}
}  // namespace

void CDS_Stack::WriteToString(char** text) { *text = nullptr; Missing("ds_stack_write"); }
bool CDS_Stack::ReadFromString(const char*, bool) { Missing("ds_stack_read"); return false; }
void CDS_Queue::WriteToString(char** text) { *text = nullptr; Missing("ds_queue_write"); }
bool CDS_Queue::ReadFromString(const char*, bool) { Missing("ds_queue_read"); return false; }
void CDS_List::WriteToString(char** text) { *text = nullptr; Missing("ds_list_write"); }
bool CDS_List::ReadFromString(const char*, bool) { Missing("ds_list_read"); return false; }
void CDS_Map::WriteToString(char** text) { *text = nullptr; Missing("ds_map_write"); }
bool CDS_Map::ReadFromString(const char*, bool) { Missing("ds_map_read"); return false; }
void CDS_Priority::WriteToString(char** text) { *text = nullptr; Missing("ds_priority_write"); }
bool CDS_Priority::ReadFromString(const char*, bool) { Missing("ds_priority_read"); return false; }
void CDS_Grid::WriteToString(char** text) { *text = nullptr; Missing("ds_grid_write"); }
bool CDS_Grid::ReadFromString(const char*, bool) { Missing("ds_grid_read"); return false; }
