# Main window: root view with its hosted screens, notices and cards, and the sidebar.
qv_add_test(test_sidebar LABEL shell SOURCES test_sidebar.cpp LIBS qv_shell_ui)
qv_add_test(test_root_view LABEL shell SOURCES test_root_view.cpp FakeClock.h LIBS qv_shell_ui)
