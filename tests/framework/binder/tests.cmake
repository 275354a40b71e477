# script-run (the stand-alone runner) must not reach the class binder.
add_test(NAME script_binder_absent_from_script_run
  COMMAND ${CMAKE_COMMAND} -DRUN=$<TARGET_FILE:script-run>
    -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/framework/binder/no_binder.scr
    -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/framework/binder/no_binder.expected
    -DOUTPUT=${CMAKE_BINARY_DIR}/script_binder_no_binder.out
    -P ${CMAKE_CURRENT_SOURCE_DIR}/script/run_suite.cmake)
set_tests_properties(script_binder_absent_from_script_run PROPERTIES LABELS framework_binder)
# A change of a class costs the same however many answers its lookups kept: the test that
# makes a hundred thousand of them, alone, bounded in time (before, it ran for minutes).
add_test(NAME script_binder_change_cost_bounded
  COMMAND test_framework_binder --gtest_filter=LookupBudgetTest.AChangeCostsTheSameHoweverManyAnswersTheLookupsKept)
set_tests_properties(script_binder_change_cost_bounded PROPERTIES LABELS framework_binder TIMEOUT 30)
