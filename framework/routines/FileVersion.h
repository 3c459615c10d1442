#pragma once
// Version information carried inside our program files.
//
// The system reads a program file's version (the version check at start-up, the update
// guide). Linux executables have no version resource, so each of our programs embeds one
// marker text, "VTFILEVERSION=" followed by the four numbers and a NUL, which
// GetFileVersion (framework/routines/TextRoutines.h) finds by scanning the file. A program states its
// version by placing VT_EMBED_FILE_VERSION() once in one of its own source files (the
// framework library carries one already).

#include "Version.h"

#define VT_FILE_VERSION_PREFIX "VTFILEVERSION="

// `used` keeps the text in the file even though nothing refers to it.
#define VT_EMBED_FILE_VERSION()                                                              \
    [[gnu::used]] static const char vt_file_version_marker[] =                               \
        VT_FILE_VERSION_PREFIX VT_VERSION_STRING
