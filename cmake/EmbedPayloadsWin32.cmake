# Windows images carry each payload as a resource of type "BIN", language
# 1033, in a .rc file generated per program and compiled by windres, with the
# program's version resource beside it: an English and a Japanese block, so
# that Explorer's properties read in the user's language. The manifest and
# the icon come from platform/win32/application.rc.
if(WIN32)
    enable_language(RC)
endif()

set(TAVRIN_COPYRIGHT "Copyright © 2026 Tavrin_gen developers")

function(tavrin_embed_payloads_win32 target ids files description description_ja out_sources)
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
    set(payload_lines "")
    foreach(id file IN ZIP_LISTS ids files)
        # In a resource script's string a backslash is doubled and a double
        # quote written twice.
        string(REPLACE "\\" "\\\\" quoted_file "${file}")
        string(REPLACE "\"" "\"\"" quoted_file "${quoted_file}")
        string(APPEND payload_lines "${id} BIN \"${quoted_file}\"\n")
    endforeach()
    set(version "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
    # The same fields in both languages; only the description is translated.
    set(blocks 040904b0 041104b0)
    set(descriptions "${description}" "${description_ja}")
    set(string_blocks "")
    foreach(block block_description IN ZIP_LISTS blocks descriptions)
        string(APPEND string_blocks
            "        BLOCK \"${block}\"\n"
            "        BEGIN\n"
            "            VALUE \"FileDescription\", \"${block_description}\\0\"\n"
            "            VALUE \"FileVersion\", \"${PROJECT_VERSION}\\0\"\n"
            "            VALUE \"InternalName\", \"${target}\\0\"\n"
            "            VALUE \"LegalCopyright\", \"${TAVRIN_COPYRIGHT}\\0\"\n"
            "            VALUE \"OriginalFilename\", \"${target}.exe\\0\"\n"
            "            VALUE \"ProductName\", \"Tavrin_gen\\0\"\n"
            "            VALUE \"ProductVersion\", \"${PROJECT_VERSION}\\0\"\n"
            "        END\n")
    endforeach()
    file(CONFIGURE OUTPUT "${rc}" CONTENT [[
// Generated for @target@: its payloads and version. UTF-8, compiled as such.
#include <winver.h>

LANGUAGE 0x09, 0x01
@payload_lines@
VS_VERSION_INFO VERSIONINFO
FILEVERSION @version@
PRODUCTVERSION @version@
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
FILESUBTYPE VFT2_UNKNOWN
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
@string_blocks@    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x0409, 1200, 0x0411, 1200
    END
END
]] @ONLY)
    # windres reads the payload files, so a changed payload recompiles the .rc.
    set_source_files_properties("${rc}" PROPERTIES
        OBJECT_DEPENDS "${files}"
        COMPILE_OPTIONS "--codepage=65001")
    set(${out_sources} "${rc}" PARENT_SCOPE)
endfunction()
