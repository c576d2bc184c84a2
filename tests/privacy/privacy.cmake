qv_add_test(test_privacy_scanner LABEL privacy SOURCES test_privacy_scanner.cpp PrivacyFixture.h LIBS qv_privacy)
qv_add_test(test_privacy_wifi LABEL privacy SOURCES test_privacy_wifi.cpp PrivacyFixture.h LIBS qv_privacy)
qv_add_test(test_privacy_clipboard LABEL privacy SOURCES test_privacy_clipboard.cpp LIBS qv_privacy Qt6::Widgets)
qv_add_test(test_privacy_model LABEL privacy SOURCES test_privacy_model.cpp PrivacyFixture.h LIBS qv_privacy)
qv_add_test(test_privacy_view LABEL privacy SOURCES test_privacy_view.cpp PrivacyFixture.h
  LIBS qv_privacy_ui qv_testsupport_ui)
