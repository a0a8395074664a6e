# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings are set per target so third-party code (gtest, Qt headers) stays out of it.
function(tamsel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic)
  if(TAMSEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
