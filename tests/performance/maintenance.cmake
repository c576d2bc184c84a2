# The maintenance tasks and their screen.
qv_add_test(test_optimize_model LABEL performance SOURCES test_optimize_model.cpp LIBS qv_performance)
qv_add_test(test_optimize_view LABEL performance SOURCES test_optimize_view.cpp LIBS qv_performance_ui qv_testsupport_ui)
