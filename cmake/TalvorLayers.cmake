# talvor_check_layers(<libraries folder> <application folder>)
#
# Fails the configuration when a target defined under the libraries folder
# reaches into the application folder: it links a target defined there, links
# or compiles a file from there, or has an include folder there. Call it after
# every add_subdirectory(), since the application may add links to a
# library's target from its own folder.
#
# The properties are read as written, generator expressions included, so a
# private link of a static library ($<LINK_ONLY:...>) or a build-only include
# folder ($<BUILD_INTERFACE:...>) counts as well.
#
# The include lines are read too: a header-only library is compiled only
# inside the app's and the tests' targets, which have the app's folder on
# their include path, so `#include <logic/config.hpp>` in a library header
# would compile. Every file in a library's folder and in its include folders
# under the libraries folder is read, and an include that names a file of the
# application folder (and none of the including file's own folder or library)
# stops the configuration.

function(_talvor_targets_under directory libraries_dir out_var)
  set(found "")
  cmake_path(IS_PREFIX libraries_dir "${directory}" NORMALIZE under_libraries)
  if(under_libraries)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endif()
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _talvor_targets_under("${subdirectory}" "${libraries_dir}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# The plain names and paths inside a property value, each on its own: the
# generator expressions are taken apart ("$<LINK_ONLY:core>" gives LINK_ONLY
# and core, "$<$<BOOL:1>:core>" gives BOOL, 1 and core); the colon of a
# Windows drive letter is kept.
function(_talvor_plain_items value out_var)
  string(REPLACE "$<" ";" value "${value}")
  string(REGEX REPLACE "[>,]" ";" value "${value}")
  string(REGEX REPLACE "(^|;)([A-Za-z]):([/\\])" "\\1\\2@DRIVE@\\3" value "${value}")
  string(REPLACE ":" ";" value "${value}")
  string(REPLACE "@DRIVE@" ":" value "${value}")
  list(REMOVE_ITEM value "")
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# The plain items of a target's property; none when it is not set.
function(_talvor_property_items target property out_var)
  get_target_property(value ${target} ${property})
  set(items "")
  if(value)
    _talvor_plain_items("${value}" items)
  endif()
  set(${out_var} "${items}" PARENT_SCOPE)
endfunction()

# The include lines of the files under `directory` that name a header of the
# application folder, as "file: #include <name>"; a name found beside the
# including file or in `own_dir` is the library's own.
function(_talvor_includes_into_application directory own_dir application_dir out_var)
  set(found "")
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${directory}/*.hpp" "${directory}/*.h" "${directory}/*.cpp"
       "${directory}/*.cc" "${directory}/*.inl" "${directory}/*.ipp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    cmake_path(GET file PARENT_PATH file_dir)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" name "${line}")
      if(EXISTS "${file_dir}/${name}" OR EXISTS "${own_dir}/${name}")
        continue()
      endif()
      if(EXISTS "${application_dir}/${name}")
        list(APPEND found "${file}: #include <${name}>")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

function(talvor_check_layers libraries_dir application_dir)
  cmake_path(NORMAL_PATH libraries_dir)
  cmake_path(NORMAL_PATH application_dir)
  _talvor_targets_under("${CMAKE_SOURCE_DIR}" "${libraries_dir}" library_targets)

  set(problems "")
  foreach(target IN LISTS library_targets)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
                     INTERFACE_SYSTEM_INCLUDE_DIRECTORIES SOURCES INTERFACE_SOURCES)
      _talvor_property_items(${target} ${property} items)
      foreach(item IN LISTS items)
        if(TARGET "${item}")
          get_target_property(aliased "${item}" ALIASED_TARGET)
          if(aliased)
            set(item "${aliased}")
          endif()
          get_target_property(imported "${item}" IMPORTED)
          if(imported)
            continue()
          endif()
          get_target_property(item_dir "${item}" SOURCE_DIR)
          cmake_path(IS_PREFIX application_dir "${item_dir}" NORMALIZE from_application)
          if(from_application)
            list(APPEND problems "${target} (${property}) uses the target ${item} of ${item_dir}")
          endif()
        else()
          cmake_path(ABSOLUTE_PATH item BASE_DIRECTORY "${target_dir}" NORMALIZE OUTPUT_VARIABLE item_path)
          cmake_path(IS_PREFIX application_dir "${item_path}" NORMALIZE from_application)
          if(from_application)
            list(APPEND problems "${target} (${property}) uses ${item_path}")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()

  # Include lines, each folder read once however many targets share it.
  set(read_dirs "")
  foreach(target IN LISTS library_targets)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(dirs "${target_dir}")
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      _talvor_property_items(${target} ${property} items)
      foreach(item IN LISTS items)
        cmake_path(ABSOLUTE_PATH item BASE_DIRECTORY "${target_dir}" NORMALIZE OUTPUT_VARIABLE item_path)
        cmake_path(IS_PREFIX libraries_dir "${item_path}" NORMALIZE under_libraries)
        if(under_libraries AND IS_DIRECTORY "${item_path}")
          list(APPEND dirs "${item_path}")
        endif()
      endforeach()
    endforeach()
    foreach(dir IN LISTS dirs)
      cmake_path(NORMAL_PATH dir)
      if(dir IN_LIST read_dirs)
        continue()
      endif()
      list(APPEND read_dirs "${dir}")
      _talvor_includes_into_application("${dir}" "${target_dir}" "${application_dir}" includes)
      foreach(include IN LISTS includes)
        list(APPEND problems "${target} (include line) ${include}")
      endforeach()
    endforeach()
  endforeach()

  if(problems)
    list(JOIN problems "\n  " listing)
    message(FATAL_ERROR
      "A library under ${libraries_dir} reaches into ${application_dir}:\n  ${listing}\n"
      "Libraries know nothing of the application: move what they need down into a library.")
  endif()
endfunction()
