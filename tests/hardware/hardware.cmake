qv_add_test(test_hardware_bridge LABEL hardware SOURCES test_hardware_bridge.cpp HardwareFixtures.h LIBS qv_platform)
add_executable(hardware_probe hardware_probe.cpp)
target_link_libraries(hardware_probe PRIVATE qv_hardware)
qv_add_test(test_hardware_readings LABEL hardware SOURCES test_hardware_readings.cpp HardwareFixtures.h LIBS qv_hardware)
target_compile_definitions(test_hardware_readings PRIVATE HARDWARE_PROBE="$<TARGET_FILE:hardware_probe>")
add_dependencies(test_hardware_readings hardware_probe)
# The root-side reader's subcommand is compiled in, so it runs over the fake controller in this process.
qv_add_test(test_drive_health_access LABEL hardware
  SOURCES test_drive_health_access.cpp HardwareFixtures.h ${PROJECT_SOURCE_DIR}/src/platform/tools/drivehealth.cpp
  LIBS qv_hardware Qt6::DBus Qt6::Concurrent ENV "QV_SYS_TOOL=$<TARGET_FILE:quillotaver-sys>")
add_dependencies(test_drive_health_access quillotaver-sys)
