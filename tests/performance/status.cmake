# The live status: kernel counters, the sampler's difference rules, the status model and its screen.
qv_add_test(test_system_counters LABEL performance SOURCES test_system_counters.cpp LIBS qv_platform)
qv_add_test(test_system_sampler LABEL performance SOURCES test_system_sampler.cpp LIBS qv_performance)
qv_add_test(test_status_model LABEL performance SOURCES test_status_model.cpp LIBS qv_performance)
qv_add_test(test_status_view LABEL performance SOURCES test_status_view.cpp LIBS qv_performance_ui qv_testsupport_ui
  ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_status_view quillotaver-sys)
