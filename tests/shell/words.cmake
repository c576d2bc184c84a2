# Interface texts on the Linux profile name no part of the other platform.
qv_add_test(test_platform_words LABEL shell SOURCES test_platform_words.cpp LIBS qv_shell_ui qv_testsupport_ui qv_panel_fixtures)
target_compile_definitions(test_platform_words PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
