# add_generator_program(<target> DESCRIPTION <English> DESCRIPTION_JA <Japanese>
#                       SOURCES <the program's own sources> PAYLOADS <id> <file> [<id> <file> ...])
#
# Builds one generator executable from the shared front end, the program's
# sources (its this_program.cpp; the caller links its job table, the
# <program>_jobs library) and the payload files, each embedded read-only in
# the image under its id. A payload file that neither exists nor is made by this build gives a
# loud warning and a program without it, which then reports itself damaged.
# The descriptions name the program in its Windows version resource.
include(EmbedPayloadsWin32)

function(add_generator_program target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION;DESCRIPTION_JA" "SOURCES;PAYLOADS")
    set(embedded_ids)
    set(embedded_files)
    list(LENGTH ARG_PAYLOADS pair_items)
    math(EXPR last "${pair_items} - 1")
    get_property(built_payloads GLOBAL PROPERTY TAVRIN_BUILT_PAYLOADS)
    foreach(index RANGE 0 ${last} 2)
        math(EXPR file_index "${index} + 1")
        list(GET ARG_PAYLOADS ${index} id)
        list(GET ARG_PAYLOADS ${file_index} file)
        if(EXISTS "${file}" OR "${file}" IN_LIST built_payloads)
            list(APPEND embedded_ids ${id})
            list(APPEND embedded_files "${file}")
        else()
            message(WARNING
                "${target}: payload ${id} not found at '${file}'.\n"
                "The program is built without it and will report itself as damaged.")
            # Whether a payload is there is decided here, at configure time:
            # a file added to its folder later must configure again, or a
            # rebuild would keep the program without it.
            get_filename_component(folder "${file}" DIRECTORY)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${folder}")
        endif()
    endforeach()

    if(TAVRIN_PLATFORM_SIDE STREQUAL "win32")
        tavrin_embed_payloads_win32(${target} "${embedded_ids}" "${embedded_files}"
            "${ARG_DESCRIPTION}" "${ARG_DESCRIPTION_JA}" sources)
    else()
        tavrin_embed_payloads_native(${target} "${embedded_ids}" "${embedded_files}" sources)
    endif()

    add_executable(${target} ${ARG_SOURCES} ${sources} $<TARGET_OBJECTS:tavrin_entry>)
    if(TAVRIN_PLATFORM_SIDE STREQUAL "win32")
        set_property(TARGET ${target} PROPERTY WIN32_EXECUTABLE ON)  # WinMain, -mwindows
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:tavrin_application_resources>)
        # What ships is stripped: the runtime's debug information would be
        # most of the image.
        target_link_options(${target} PRIVATE -s)
    endif()
    target_link_libraries(${target} PRIVATE tavrin_frontend)
    if(TARGET tavrin_built_payloads)
        add_dependencies(${target} tavrin_built_payloads)
    endif()
endfunction()

# Native images carry each payload as an assembled blob (.incbin) plus a
# table from id to bytes and length, both generated from the templates below.
function(tavrin_embed_payloads_native target ids files out_sources)
    set(asm "${CMAKE_CURRENT_BINARY_DIR}/${target}_payloads.S")
    set(table "${CMAKE_CURRENT_BINARY_DIR}/${target}_payload_table.cpp")
    set(blobs "")
    set(declarations "")
    set(rows "")
    foreach(id file IN ZIP_LISTS ids files)
        # The path goes into an assembler string: its backslashes and double
        # quotes are escaped.
        string(REPLACE "\\" "\\\\" quoted_file "${file}")
        string(REPLACE "\"" "\\\"" quoted_file "${quoted_file}")
        string(CONFIGURE [[
    .globl tavrin_payload_@id@
    .balign 16
tavrin_payload_@id@:
    .incbin "@quoted_file@"
tavrin_payload_@id@_end:
    .globl tavrin_payload_@id@_size
    .balign 8
tavrin_payload_@id@_size:
    .quad tavrin_payload_@id@_end - tavrin_payload_@id@
]] blob @ONLY)
        string(APPEND blobs "${blob}")
        string(CONFIGURE [[
extern "C" const std::uint8_t tavrin_payload_@id@[];
extern "C" const std::uint64_t tavrin_payload_@id@_size;
]] declaration @ONLY)
        string(APPEND declarations "${declaration}")
        string(APPEND rows "    {${id}, tavrin_payload_${id}, tavrin_payload_${id}_size},\n")
    endforeach()
    file(CONFIGURE OUTPUT "${asm}" CONTENT [[
// Generated for @target@: its payloads, read-only in the image.
    .section .rodata
@blobs@
    .section .note.GNU-stack,"",@progbits
]] @ONLY)
    if(rows)
        set(entries "const EmbeddedPayload kTable[] = {\n${rows}};\n")
        set(span "kTable")
    else()
        set(entries "")
        set(span "{}")
    endif()
    file(CONFIGURE OUTPUT "${table}" CONTENT [[
// Generated for @target@: the payloads assembled into this image. The sizes
// are link-time values, filled in before main runs.
#include <cstdint>

#include "platform/native/embedded_payloads.h"

@declarations@
@entries@
std::span<const EmbeddedPayload> embeddedPayloadTable() {
    return @span@;
}
]] @ONLY)
    set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${files}")
    set(${out_sources} "${asm}" "${table}" PARENT_SCOPE)
endfunction()
