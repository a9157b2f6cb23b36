# The Windows form of the library: Qm_Nio.dll with exactly the 24 exports of
# Qm_Nio.exports under their plain names and ordinals, a version record, a
# load entry that does nothing, and only system DLLs beside it (the GCC
# runtime is linked in statically).
set(nio_windows_dir ${CMAKE_CURRENT_SOURCE_DIR}/api/windows)
string(REPLACE "." "," QM_RC_VERSION "${PROJECT_VERSION}")
configure_file(${nio_windows_dir}/Qm_Nio.rc.in ${CMAKE_CURRENT_BINARY_DIR}/Qm_Nio.rc @ONLY)
target_sources(Qm_Nio PRIVATE ${nio_windows_dir}/dll_main.cpp ${CMAKE_CURRENT_BINARY_DIR}/Qm_Nio.rc)
target_compile_definitions(Qm_Nio PRIVATE QM_NIO_STATIC WIN32_LEAN_AND_MEAN)
target_link_libraries(Qm_Nio PRIVATE ws2_32)
set_target_properties(Qm_Nio PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")

# The plain .def is what callers get (names and ordinals); on 32-bit the
# linker reads the decorated one, because the __stdcall objects define
# Qm_Open@0 and so on, and --kill-at strips the decoration from the exports.
set(nio_def ${CMAKE_CURRENT_BINARY_DIR}/Qm_Nio.def)
qm_write_def_file(${nio_export_table} ${nio_def} FALSE)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(nio_link_def ${CMAKE_CURRENT_BINARY_DIR}/Qm_Nio_stdcall.def)
  qm_write_def_file(${nio_export_table} ${nio_link_def} TRUE)
  target_link_options(Qm_Nio PRIVATE -Wl,--kill-at)
else()
  set(nio_link_def ${nio_def})
endif()
target_link_options(Qm_Nio PRIVATE ${nio_link_def} -static -Wl,--no-undefined
  -Wl,--exclude-all-symbols)
set_target_properties(Qm_Nio PROPERTIES LINK_DEPENDS ${nio_link_def})

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The linker's own import library would name the stripped exports, which a
  # 32-bit C caller (who asks for _Qm_Open@0) cannot link against. dlltool -k
  # keeps the decorated symbols and points them at the plain export names.
  find_program(QM_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool REQUIRED)
  add_custom_command(TARGET Qm_Nio POST_BUILD
    COMMAND ${QM_DLLTOOL} -k -d ${nio_link_def} -D Qm_Nio.dll -l $<TARGET_LINKER_FILE:Qm_Nio>
    COMMENT "import library of Qm_Nio.dll for __stdcall callers"
    VERBATIM)
endif()

# Qm_Nio.lib, the import library in the form that MSVC-family linkers
# (link.exe, lld-link) read, beside the GNU one. On 32-bit it is made from
# the decorated .def with -k: a caller's __imp__Qm_Open@0 then binds to the
# export Qm_Open. On 64-bit there is no decoration.
find_program(QM_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(nio_msvc_lib_options -m i386 -k)
else()
  set(nio_msvc_lib_options -m i386:x86-64)
endif()
set(nio_msvc_lib $<TARGET_LINKER_FILE_DIR:Qm_Nio>/Qm_Nio.lib)
add_custom_command(TARGET Qm_Nio POST_BUILD
  COMMAND ${QM_LLVM_DLLTOOL} ${nio_msvc_lib_options} -d ${nio_link_def} -D Qm_Nio.dll -l ${nio_msvc_lib}
  COMMENT "import library Qm_Nio.lib for MSVC-family linkers"
  VERBATIM)

# What the release zip takes from here (packaging/windows): the .def that
# callers get; Qm_Nio.lib lies beside the GNU import library.
set_target_properties(Qm_Nio PROPERTIES QM_DEF_FILE ${nio_def})
