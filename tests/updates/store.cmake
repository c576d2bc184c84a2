# The store's download controls and the automation of the store over its simulated stand-in.
qv_add_test(test_store_status_text LABEL updates SOURCES test_store_status_text.cpp LIBS qv_updates_ui)
qv_add_test(test_store_automation LABEL updates SOURCES test_store_automation.cpp LIBS qv_updates)
qv_add_test(test_store_controls LABEL updates SOURCES test_store_controls.cpp LIBS qv_updates_ui qv_testsupport_ui)
