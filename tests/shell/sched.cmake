# Daily schedule agent, companion launcher and onboarding.
qv_add_test(test_clean_scheduler LABEL shell SOURCES test_clean_scheduler.cpp LIBS qv_shell)

add_executable(fake_companion fake_companion.cpp)
target_link_libraries(fake_companion PRIVATE Qt6::Core Qt6::DBus)
qv_add_test(test_menu_bar_helper LABEL shell SOURCES test_menu_bar_helper.cpp LIBS qv_shell
  ENV "QV_FAKE_COMPANION=$<TARGET_FILE:fake_companion>")
add_dependencies(test_menu_bar_helper fake_companion)
# A normal start of the real program launches the real companion onto the same session bus.
set_tests_properties(test_menu_bar_helper PROPERTIES RESOURCE_LOCK quillotaver-menu-name)

qv_add_test(test_onboarding_view LABEL shell SOURCES test_onboarding_view.cpp LIBS qv_shell_ui)
