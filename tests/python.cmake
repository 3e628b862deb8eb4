# The Python module under the system's Python (unittest): the module against pandas and the
# command line, and the recipes that split a conversion (Dask, GNU parallel, Hadoop Streaming
# and Spark's command line).
if(TESSARIN_PYTHON_BUILT)
    foreach(test read_fwf convert recipes)
        add_test(NAME python-${test}
            COMMAND ${TESSARIN_PYTHON_EXECUTABLE} -m unittest -v test_${test}
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/python)
        set_tests_properties(python-${test} PROPERTIES ENVIRONMENT
            "PYTHONPATH=${CMAKE_BINARY_DIR}/python:${CMAKE_CURRENT_SOURCE_DIR}/python;PYTHONDONTWRITEBYTECODE=1;TESSARIN_BUILD_DIR=${CMAKE_BINARY_DIR};TESSARIN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endforeach()
endif()
