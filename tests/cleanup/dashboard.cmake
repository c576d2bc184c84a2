qv_add_test(test_dashboard_model LABEL cleanup SOURCES test_dashboard_model.cpp LIBS qv_cleanup)
