# Maintenance tools: vendor storage and diopter restore, factory set-up, SD probe and the
# OSD shared-memory mock, with their tests inside the simulated board.
vq_program(vstore_cli SOURCES vstore_cli.cpp LIBS vq_vendor_storage)
vq_program(diopter_restore SOURCES diopter_restore.cpp LIBS vq_vendor_storage)
vq_program(factory_init SOURCES factory_init.cpp)
vq_program(sdcard_probe SOURCES sdcard_probe.cpp LIBS vq_sdcard)
vq_program(hud_shm_mock SOURCES hud_shm_mock.cpp LIBS vq_osd_shm)

vq_integration_test(vstore_cli_test SOURCES test/vstore_cli_test.cpp)
vq_integration_test(diopter_restore_test SOURCES test/diopter_restore_test.cpp LIBS vq_vendor_storage)
vq_integration_test(factory_init_test SOURCES test/factory_init_test.cpp)
vq_integration_test(sdcard_probe_test SOURCES test/sdcard_probe_test.cpp)
vq_integration_test(hud_shm_mock_test SOURCES test/hud_shm_mock_test.cpp LIBS vq_osd_shm)
