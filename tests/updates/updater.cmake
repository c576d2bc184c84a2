# The update screen: its model over fakes and the simulated store, and the screen offscreen.
qv_add_test(test_updater_model LABEL updates SOURCES test_updater_model.cpp UpdaterFixtures.h LIBS qv_updates)
qv_add_test(test_updater_view LABEL updates SOURCES test_updater_view.cpp UpdaterFixtures.h
  LIBS qv_updates_ui qv_testsupport_ui)
# The screen over the real checker, downloader and simulated store, against a loopback peer.
qv_add_test(test_updater_flow LABEL updates SOURCES test_updater_flow.cpp SigningKey.h
  LIBS qv_updates_ui qv_testsupport_ui qv_testsupport_net TIMEOUT 180)
# Updates through the system's tools (fakes of apt-get, flatpak, snap and the elevator; a real flatpak over a
# private repository), from the model and the screen.
qv_add_test(test_system_updates LABEL updates SOURCES test_system_updates.cpp SystemSourcesFixture.h UpdaterFixtures.h
  LIBS qv_updates_ui qv_testsupport_ui qv_testsupport_net TIMEOUT 240)
