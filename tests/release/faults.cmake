# How the release checks fail: with every fault they found, under what they checked.
function(fail_on_faults subject)
  if(ARGN)
    list(JOIN ARGN "\n  " listed)
    message(FATAL_ERROR "${subject}:\n  ${listed}")
  endif()
endfunction()
