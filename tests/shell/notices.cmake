# What the main window tells about settings it could not read or save.
qv_add_test(test_settings_notices LABEL shell SOURCES test_settings_notices.cpp LIBS qv_shell_ui)
