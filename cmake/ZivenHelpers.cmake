# Warnings and sanitizers, set once for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Werror=return-type)
if(ZIVEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Keep Q_ASSERT on in the sanitizer build: it is where invariants are checked.
  add_compile_definitions(QT_FORCE_ASSERTS)
endif()

# zv_add_test(NAME <name> LABEL <unit|gui|x11|net> SOURCES ... LIBS ...)
# One GoogleTest executable registered with CTest under its label. gui tests run on Qt's
# offscreen platform; x11 and net tests expect the X server of `xvfb-run -a`.
function(zv_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Shared fixtures: #include <support/...>.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "QT_QPA_PLATFORM=offscreen" "ZIVEN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
          "QTWEBENGINE_DISABLE_SANDBOX=1" ${T_ENV})
  if(T_LABEL STREQUAL "x11" OR T_LABEL STREQUAL "net")
    list(REMOVE_ITEM env "QT_QPA_PLATFORM=offscreen")
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_LABEL STREQUAL "x11")
    # One X server for all (xvfb-run around ctest): hotkeys, the window manager and the focus
    # are the display's, so x11 tests never run at the same time.
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK x11display)
  endif()
endfunction()

# zv_add_benchmark(NAME <name> SOURCES ... LIBS ...)
function(zv_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY ZIVEN_BENCHMARKS ${B_NAME})
endfunction()

# libFuzzer: the whole fuzz build carries coverage instrumentation and the sanitizers, so the
# libraries under test are instrumented too; only the fuzz executables link libFuzzer's main.
if(ZIVEN_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# zv_add_fuzzer(NAME <fuzz_name> SOURCES ... LIBS ...)
# Seed corpus: fuzz/corpus/<fuzz_name>/ (optional); fuzz/run-all.sh runs every target.
function(zv_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  # One folder for every target, wherever it is declared: fuzz/run-all.sh looks there.
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()
