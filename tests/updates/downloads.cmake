# Verified update downloads, and the daily background check as a real process.
qv_add_test(test_update_downloader LABEL updates SOURCES test_update_downloader.cpp SigningKey.h
  LIBS qv_updates qv_testsupport_net)

# The program's own start: it owns the application's bus name and the notification server's log for its run.
qv_add_test(test_background_update_process LABEL updates SOURCES test_background_update_process.cpp
  LIBS qv_core qv_testsupport qv_testsupport_net ENV "QV_APP=$<TARGET_FILE:quillotaver>")
add_dependencies(test_background_update_process quillotaver fake_notification_server)
set_tests_properties(test_background_update_process PROPERTIES
  RESOURCE_LOCK "freedesktop-notifications;quillotaver-app-name;quillotaver-menu-name")
