qv_add_test(test_installed_app LABEL core SOURCES test_installed_app.cpp AppFixtures.h LIBS qv_core
  ENV "LANG=en_US.UTF-8;LANGUAGE=;LC_ALL=")
qv_add_test(test_signing_identity LABEL core SOURCES test_signing_identity.cpp LIBS qv_core)
qv_add_test(test_leftover_finder LABEL core SOURCES test_leftover_finder.cpp AppFixtures.h LIBS qv_core)
