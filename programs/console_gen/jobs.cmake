# console_gen's job table, in run order: payload id, input file, output file.
# The build embeds and runs these rows (see cmake/JobTables.cmake); the
# summary in job_table.cpp names the same inputs in this order, which the
# compiler checks.
set(TAVRIN_JOBS
    103 lumora.ttc TavrinConsole.ttf)
