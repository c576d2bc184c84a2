# What a reader finds in each module and in the settings window: every interactive element named.
qv_add_test(test_accessible_modules LABEL shell SOURCES test_accessible_modules.cpp LIBS qv_shell_ui)
