# Runs one benchmark case in a child process from a copy of the benchmark in a folder whose
# name holds a space and a quote, with the mesh beside it under a name with quotes and a
# dollar sign: the parent must hand both paths to the child as they are.
#   cmake -DBENCH=<kavri_bench> -DMESH=<obj file> -DWORK=<scratch folder> -P child_paths.cmake
set(folder "${WORK}/with space 'q'")
set(mesh "${folder}/it's a \"mesh\" \$HOME.obj")
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
file(COPY "${BENCH}" DESTINATION "${folder}")
configure_file("${MESH}" "${mesh}" COPYONLY)
get_filename_component(program "${BENCH}" NAME)

execute_process(COMMAND "${folder}/${program}" --only mesh:4:1 --frames 1 --own-process
                        --mesh "${mesh}"
                WORKING_DIRECTORY "${folder}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "(^|\n)mesh +4x4 +threads 1 ")
  message(FATAL_ERROR "the run from \"${folder}\" failed (${result}):\n${out}${err}")
endif()
file(REMOVE_RECURSE "${folder}")
