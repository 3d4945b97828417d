# Soak stages: the three scenarios with recorder, player and recording-folder control,
# the mock recorder of a dry run, and the screens with the key watch.
vq_component(vq_soak_stages
  SOURCES src/scenario_wait.cpp src/scenario_recorder.cpp src/scenario_settings.cpp src/scenario_rest.cpp src/scenario_player.cpp src/scenario_sd.cpp
          src/scenario_mock_rec.cpp src/scenario_fpv.cpp src/scenario_playback.cpp src/scenario_dp.cpp
          src/soak_ui_pages.cpp src/soak_ui_loop.cpp
  LIBS vq_soak_core vq_devctl_client vq_settings_reader vq_disp_port lvgl vq_keyboard_subscriber vq_factory_mark)
target_include_directories(vq_soak_stages PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(vq_soak_stages PRIVATE _FILE_OFFSET_BITS=64)

vq_integration_test(soak_stages_test SOURCES test/soak_stages_test.cpp test/fake_display.cpp
  LIBS vq_soak_stages vq_soak_core vq_soak_stages vq_thumb_test_clip TIMEOUT 600)
target_compile_definitions(soak_stages_test PRIVATE FAKE_DISP_W=320 FAKE_DISP_H=240)
vq_integration_test(soak_ui_test SOURCES test/soak_ui_test.cpp test/fake_display.cpp LIBS vq_soak_stages vq_soak_core vq_soak_stages)
target_compile_definitions(soak_ui_test PRIVATE FAKE_DISP_W=640 FAKE_DISP_H=480)
# The whole program in the board (bin/SoakTest, built with both parts).
vq_integration_test(soak_run_test SOURCES test/soak_run_test.cpp LIBS vq_thumb_test_clip TIMEOUT 600)
# A whole run on a 64 GB card with the real recorder and player.
vq_integration_test(soak_card_run_test SOURCES test/soak_card_run_test.cpp test/fake_display.cpp test/soak_files.cpp
  LIBS vq_soak_stages vq_soak_core vq_soak_stages vq_thumb_test_clip TIMEOUT 600)
target_compile_definitions(soak_card_run_test PRIVATE FAKE_DISP_W=320 FAKE_DISP_H=240)
# The whole program killed where none of its code runs, and its next start.
vq_integration_test(soak_rest_test SOURCES test/soak_rest_test.cpp LIBS vq_thumb_test_clip TIMEOUT 600)
