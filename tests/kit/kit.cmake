qv_add_test(test_theme LABEL kit SOURCES test_theme.cpp LIBS qv_kit)
qv_add_test(test_symbols LABEL kit SOURCES test_symbols.cpp LIBS qv_kit ENV "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
qv_add_test(test_motion LABEL kit SOURCES test_motion.cpp LIBS qv_kit)
