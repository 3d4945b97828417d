# Radio bridge: the CRSF bridge and the ESP8285 updater (vq_esp82_bridge, also used by
# the link bench host) and the daemon vq_esp82_daemon.
vq_component(vq_esp82_bridge SOURCES
  src/crsf_frame.cpp src/crsf_thread.cpp src/esp_rom_codec.cpp src/esp_version.cpp
  src/esp_ota_log.cpp src/esp_rom.cpp src/esp_ota.cpp src/esp_auto_ota.cpp src/esp_ota_monitor.cpp
  LIBS vq_k4x7 vq_vendor_storage vq_sysfs vq_serial_line)
vq_program(vq_esp82_daemon SOURCES src/vq_esp82_daemon.cpp LIBS vq_esp82_bridge)
vq_unit_test(esp82_bridge_test SOURCES test/crsf_frame_test.cpp test/esp_rom_codec_test.cpp LIBS vq_esp82_bridge)
vq_integration_test(esp82_daemon_test SOURCES test/esp82_daemon_test.cpp LIBS vq_esp82_bridge vq_devctl_client)
# The start-up update on a whole board started as the boot script starts it.
vq_integration_test(esp82_boot_test SOURCES test/esp82_boot_test.cpp LIBS vq_vendor_storage TIMEOUT 900)
target_compile_definitions(esp82_boot_test PRIVATE VQ_BOOT_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/boot")
