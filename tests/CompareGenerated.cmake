# SPDX-License-Identifier: MIT
# GENERATOR_ARGUMENTS: what the generator is run with, if anything.
execute_process(COMMAND ${GENERATOR} ${GENERATOR_ARGUMENTS} OUTPUT_VARIABLE generated RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT generated STREQUAL expected)
  message(FATAL_ERROR "${EXPECTED} is not what its generator draws; run: cmake --build build --target artwork")
endif()
