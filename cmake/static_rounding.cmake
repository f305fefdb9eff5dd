# The C++ runtime's number conversions call two functions of the maths library (fegetround,
# fesetround), which would load that library and put it before libcurl's in every symbol search
# of loading libcurl. They are tiny, so the program carries them: the two members are taken from
# the static maths library, and the shared one is linked only if something else needs it. When
# the archive can't be read the program links the usual way.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libm.a
                OUTPUT_VARIABLE _vidrune_libm OUTPUT_STRIP_TRAILING_WHITESPACE)
if(EXISTS "${_vidrune_libm}")
  # Debian's libm.a is a linker script naming the real archive.
  file(READ "${_vidrune_libm}" _vidrune_head LIMIT 400)
  if(_vidrune_head MATCHES "GROUP *\\( *([^ )]+)")
    set(_vidrune_libm "${CMAKE_MATCH_1}")
  endif()
  set(_vidrune_fenv_dir ${CMAKE_BINARY_DIR}/static-rounding)
  file(MAKE_DIRECTORY ${_vidrune_fenv_dir})
  execute_process(COMMAND ${CMAKE_AR} x "${_vidrune_libm}" fegetround.o fesetround.o
                  WORKING_DIRECTORY ${_vidrune_fenv_dir} RESULT_VARIABLE _vidrune_ar_rc
                  OUTPUT_QUIET ERROR_QUIET)
  if(_vidrune_ar_rc EQUAL 0 AND EXISTS ${_vidrune_fenv_dir}/fegetround.o AND EXISTS ${_vidrune_fenv_dir}/fesetround.o)
    target_sources(vidrune PRIVATE ${_vidrune_fenv_dir}/fegetround.o ${_vidrune_fenv_dir}/fesetround.o)
    target_link_options(vidrune PRIVATE -Wl,--as-needed)
  endif()
endif()
