qv_add_test(test_dashboard_model LABEL cleanup SOURCES test_dashboard_model.cpp LIBS qv_cleanup)
qv_add_test(test_activity_model LABEL cleanup SOURCES test_activity_model.cpp LIBS qv_cleanup)
qv_add_test(test_activity_export LABEL cleanup SOURCES test_activity_export.cpp LIBS qv_cleanup)
