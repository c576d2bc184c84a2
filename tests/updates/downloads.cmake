# Verified update downloads, and the daily background check as a real process.
qv_add_test(test_update_downloader LABEL updates SOURCES test_update_downloader.cpp SigningKey.h
  LIBS qv_updates qv_testsupport_net)
