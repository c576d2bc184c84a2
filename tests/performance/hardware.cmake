# The hardware card; it belongs to the hardware issue's label.
qv_add_test(test_hardware_diagnostics_model LABEL hardware SOURCES test_hardware_diagnostics_model.cpp LIBS qv_performance)
qv_add_test(test_hardware_diagnostics_view LABEL hardware
  SOURCES test_hardware_diagnostics_view.cpp ../hardware/HardwareFixtures.h LIBS qv_performance_ui qv_testsupport_ui)
