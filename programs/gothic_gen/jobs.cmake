# gothic_gen's job table, in run order: payload id, input file, output file.
# The only place these rows are written (see cmake/JobTables.cmake).
set(TAVRIN_JOBS
    101 lumora.ttc TavrinGothic.ttc
    102 lumorab.ttc TavrinGothicB.ttc)
