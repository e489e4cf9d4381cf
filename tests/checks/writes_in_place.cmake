# Fails when a source outside the save path opens a file for writing in place: every file
# is written whole through Kelb::IO::SaveFile (ZizSaveFile below it), so that a write cut
# short never destroys the old file. Run as: cmake -DROOT=<source folder> -P writes_in_place.cmake

# What opens a file for writing in place.
set(patterns
  "CREATE_ALWAYS|TRUNCATE_EXISTING|OPEN_ALWAYS"
  "O_TRUNC|O_WRONLY|O_RDWR"
  "kStreamWrite|kStreamReadWrite|kStreamAppend"
  "(FileStream[ \t]+[A-Za-z_0-9]+|FileStream|\\.Open)[ \t]*\\([^;]*,[ \t]*[234][ \t]*\\)"
  "(^|[^i])fstream|ofstream"
  "fopen[ \t]*\\([^;]*\"(w|a|r\\+|rb\\+)"
  "freopen|[^_a-zA-Z]creat[ \t]*\\(")

# The named exceptions: a file, and what it may use.
set(exceptions
  # The Windows file functions themselves (their dispositions, CopyFileW) and the save
  # path's own steps (ZizSaveFile opens its new temporary O_WRONLY | O_CREAT | O_EXCL).
  "platform/winapi/files.cpp|.*"
  "platform/winapi/include/winapi/files.h|CREATE_ALWAYS|TRUNCATE_EXISTING|OPEN_ALWAYS"
  # The stream modes: their names, the file stream's table of them, the memory stream.
  "foundation/IOStream.h|kStreamWrite|kStreamReadWrite|kStreamAppend"
  "foundation/FileStream.cpp|.*"
  "foundation/MemoryStream.h|kStreamWrite"
  "foundation/MemoryStream.cpp|kStreamWrite"
  # The log (log.txt) is appended to, and so is what AppendToFile is given: what is there stays.
  "foundation/DebugService.cpp|kStreamAppend"
  "foundation/FileUtil.cpp|kStreamAppend"
  # The registry store's lock file beside it holds nothing; it is opened O_RDWR to be locked.
  "platform/winapi/registry.cpp|O_RDWR"
  # The build tools' own outputs, made anew in the build folder.
  "tools/musicbuild/main.cpp|ofstream|fstream"
  "tools/contentbuild/main.cpp|ofstream|fstream"
  "tools/contentbuild/Sounds.cpp|ofstream|fstream"
  # The benchmarks' inputs (the savegame, the readers' generated files), written into the
  # scratch folder each makes for its run.
  "app/bench/main.cpp|fopen"
  "tools/readerbench/main.cpp|fopen")

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
set(folders foundation Common framework platform math game gui screens backends app tools)
set(sources)
foreach(folder ${folders})
  file(GLOB_RECURSE found "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.c"
       "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.hpp")
  list(APPEND sources ${found})
endforeach()
list(LENGTH sources count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} sources found under ${ROOT}")
endif()

set(failures 0)
foreach(source ${sources})
  file(RELATIVE_PATH name "${ROOT}" "${source}")
  set(allowed)
  foreach(exception ${exceptions})
    string(FIND "${exception}" "|" bar)
    string(SUBSTRING "${exception}" 0 ${bar} file)
    if(file STREQUAL name)
      math(EXPR from "${bar} + 1")
      string(SUBSTRING "${exception}" ${from} -1 allowed)
    endif()
  endforeach()
  file(STRINGS "${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # Comments and includes open nothing.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "^[ \t]*#[ \t]*include")
      continue()
    endif()
    # A memory stream that is written to.
    string(REGEX REPLACE "OpenForWriting\\(kStreamWrite\\)" "" code "${code}")
    string(REGEX REPLACE "MemoryStream[ \t]+[A-Za-z_0-9]+[ \t]*\\([^;]*kStreamWrite" "" code "${code}")
    foreach(pattern ${patterns})
      string(REGEX MATCH "${pattern}" hit "${code}")
      if(hit)
        if(allowed AND (hit MATCHES "^(${allowed})$" OR code MATCHES "${allowed}"))
          continue()
        endif()
        message("${name}:${number}: writes a file in place (${hit}); write it through Kelb::IO::SaveFile")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} writes in place outside the save path")
endif()
message("${count} sources: no write in place outside the save path")
