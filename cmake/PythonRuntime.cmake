# Lays out <app>/lib/python for the embedded interpreter: the standard library of the system's
# Python, its lib-dynload, and a site-packages that reaches Debian's Python packages. Every entry
# is a link into the system's own Python install, so nothing outside the application directory
# and that install is needed at run time.
execute_process(
    COMMAND ${Python3_EXECUTABLE} -c [=[
import os, site, sysconfig
stdlib = sysconfig.get_path('stdlib')
dynload = os.path.join(stdlib, 'lib-dynload')
dist = [p for p in site.getsitepackages() if p.rstrip('/').endswith('python3/dist-packages')]
dist = dist[0] if dist else next((p for p in site.getsitepackages() if os.path.isdir(p)), '')
print(stdlib, dynload, dist, sep=';', end='')
]=]
    OUTPUT_VARIABLE _vesk_py_paths
    RESULT_VARIABLE _vesk_py_result)
if(NOT _vesk_py_result EQUAL 0)
    message(FATAL_ERROR "Could not ask ${Python3_EXECUTABLE} for its library paths")
endif()
list(GET _vesk_py_paths 0 VESK_PYTHON_STDLIB)
list(GET _vesk_py_paths 1 VESK_PYTHON_DYNLOAD)
list(GET _vesk_py_paths 2 VESK_PYTHON_DISTPACKAGES)
message(STATUS "Embedded Python: stdlib ${VESK_PYTHON_STDLIB}, packages ${VESK_PYTHON_DISTPACKAGES}")

set(_vesk_pylib ${VESK_APP_DIR}/lib/python)
file(MAKE_DIRECTORY ${_vesk_pylib})
file(GLOB _vesk_stdlib_entries RELATIVE ${VESK_PYTHON_STDLIB} LIST_DIRECTORIES true ${VESK_PYTHON_STDLIB}/*)
foreach(entry IN LISTS _vesk_stdlib_entries)
    if(entry MATCHES "^(lib-dynload|site-packages|dist-packages)$")
        continue()
    endif()
    if(NOT EXISTS ${_vesk_pylib}/${entry} AND NOT IS_SYMLINK ${_vesk_pylib}/${entry})
        file(CREATE_LINK ${VESK_PYTHON_STDLIB}/${entry} ${_vesk_pylib}/${entry} SYMBOLIC)
    endif()
endforeach()
foreach(pair "lib-dynload=${VESK_PYTHON_DYNLOAD}" "site-packages=${VESK_PYTHON_DISTPACKAGES}")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 target)
    if(target AND NOT EXISTS ${_vesk_pylib}/${name} AND NOT IS_SYMLINK ${_vesk_pylib}/${name})
        file(CREATE_LINK ${target} ${_vesk_pylib}/${name} SYMBOLIC)
    endif()
endforeach()

# Directories the program expects, empty until something is put there.
foreach(dir userPython plugins translations doc)
    file(MAKE_DIRECTORY ${VESK_APP_DIR}/${dir})
endforeach()
