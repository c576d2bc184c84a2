# The settings window and its five tabs, each over a fixture home.
qv_add_test(test_settings_tabs LABEL shell SOURCES test_settings_tabs.cpp LIBS qv_shell_ui
  ENV "LANG=en_US.UTF-8;QUILLOTAVER_TOOLS_DIR=${PROJECT_SOURCE_DIR}/tests/fixtures/sched")
qv_add_test(test_settings_schedule LABEL shell SOURCES test_settings_schedule.cpp LIBS qv_shell_ui
  ENV "LANG=zh_CN.UTF-8")
