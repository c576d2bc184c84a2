qv_add_test(test_app_events LABEL core SOURCES test_app_events.cpp LIBS qv_core)
qv_add_test(test_history_store LABEL core SOURCES test_history_store.cpp LIBS qv_core)
# Empties 30,000-level folders, whose removal waits long on a busy disk.
qv_add_test(test_trash_service LABEL core SOURCES test_trash_service.cpp LIBS qv_core TIMEOUT 300)
qv_add_test(test_cleaner LABEL core SOURCES test_cleaner.cpp LIBS qv_core
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_cleaner quillotaver-sys)
qv_add_test(test_quick_clean LABEL core SOURCES test_quick_clean.cpp LIBS qv_core)
qv_add_test(test_recorded_clean LABEL core SOURCES test_recorded_clean.cpp LIBS qv_core)
