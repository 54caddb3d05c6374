# Job tables. Each program's rows (payload id, input file, output file, in run
# order) are declared once, in programs/<program>/jobs.cmake; everything else
# derives from them: the C++ table the driver runs (a generated include), the
# payloads embedded in the image, the demo payloads this build makes and the
# end-to-end fixtures. A malformed row stops the configuration.

set(TAVRIN_PROGRAMS gothic_gen console_gen)

# tavrin_job_rows(<program> <ids-var> <inputs-var> <outputs-var>): the rows as
# three lists of the same length, for foreach(... IN ZIP_LISTS ...).
function(tavrin_job_rows program ids_var inputs_var outputs_var)
    set(file "${PROJECT_SOURCE_DIR}/programs/${program}/jobs.cmake")
    set(TAVRIN_JOBS)
    include("${file}")
    list(LENGTH TAVRIN_JOBS items)
    math(EXPR remainder "${items} % 3")
    if(items EQUAL 0 OR NOT remainder EQUAL 0)
        message(FATAL_ERROR "${file}: each row is a payload id, an input file and an output file")
    endif()
    set(ids)
    set(inputs)
    set(outputs)
    while(TAVRIN_JOBS)
        list(POP_FRONT TAVRIN_JOBS id input output)
        # The id is a 16-bit resource id; the names are plain file names in the
        # current folder, written into C string literals as they stand.
        if(NOT id MATCHES "^[1-9][0-9]*$" OR id GREATER 65535)
            message(FATAL_ERROR "${file}: '${id}' is not a payload id (1 to 65535)")
        endif()
        if(id IN_LIST ids)
            message(FATAL_ERROR "${file}: payload ${id} appears in two rows")
        endif()
        foreach(name IN ITEMS "${input}" "${output}")
            if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
                message(FATAL_ERROR "${file}: '${name}' is not a plain file name")
            endif()
        endforeach()
        if(input STREQUAL output)
            message(FATAL_ERROR "${file}: payload ${id} would overwrite its own input")
        endif()
        list(APPEND ids ${id})
        list(APPEND inputs ${input})
        list(APPEND outputs ${output})
    endwhile()
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    set(${ids_var} "${ids}" PARENT_SCOPE)
    set(${inputs_var} "${inputs}" PARENT_SCOPE)
    set(${outputs_var} "${outputs}" PARENT_SCOPE)
endfunction()

# tavrin_job_table_library(<program>): the library <program>_jobs, the
# program's job_table.cpp with its rows generated into job_rows.inc.
function(tavrin_job_table_library program)
    tavrin_job_rows(${program} ids inputs outputs)
    set(rows "")
    foreach(id input output IN ZIP_LISTS ids inputs outputs)
        string(APPEND rows "    {${id}, \"${input}\", \"${output}\"},\n")
    endforeach()
    set(generated "${CMAKE_BINARY_DIR}/generated/programs/${program}")
    file(CONFIGURE OUTPUT "${generated}/job_rows.inc" CONTENT
        "// Generated from programs/${program}/jobs.cmake: payload id, input, output.\n${rows}"
        @ONLY)
    add_library(${program}_jobs STATIC "${PROJECT_SOURCE_DIR}/programs/${program}/job_table.cpp")
    target_include_directories(${program}_jobs PRIVATE "${generated}")
    target_link_libraries(${program}_jobs PUBLIC tavrin_frontend)
endfunction()

# tavrin_job_payloads(<program> <folder> <out-var> [LEAVE_OUT <id>...]): the
# PAYLOADS arguments of add_generator_program: id;<folder>/<id>.bin;...
function(tavrin_job_payloads program folder out_var)
    cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "LEAVE_OUT")
    tavrin_job_rows(${program} ids inputs outputs)
    set(pairs)
    foreach(id IN LISTS ids)
        if(NOT id IN_LIST ARG_LEAVE_OUT)
            list(APPEND pairs ${id} "${folder}/${id}.bin")
        endif()
    endforeach()
    set(${out_var} "${pairs}" PARENT_SCOPE)
endfunction()

# tavrin_all_jobs(<ids-var> <inputs-var> <outputs-var>): the rows of every
# program, each payload id once.
function(tavrin_all_jobs ids_var inputs_var outputs_var)
    set(all_ids)
    set(all_inputs)
    set(all_outputs)
    foreach(program IN LISTS TAVRIN_PROGRAMS)
        tavrin_job_rows(${program} ids inputs outputs)
        foreach(id input output IN ZIP_LISTS ids inputs outputs)
            if(NOT id IN_LIST all_ids)
                list(APPEND all_ids ${id})
                list(APPEND all_inputs ${input})
                list(APPEND all_outputs ${output})
            endif()
        endforeach()
    endforeach()
    set(${ids_var} "${all_ids}" PARENT_SCOPE)
    set(${inputs_var} "${all_inputs}" PARENT_SCOPE)
    set(${outputs_var} "${all_outputs}" PARENT_SCOPE)
endfunction()
