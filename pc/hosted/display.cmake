# The hosted PC's display side: VGA and mouse driver models, the SDL2 window
# front end, the PNG writer and the window main of VRLGUI.
# Included once from pc/hosted/CMakeLists.txt: include(${CMAKE_CURRENT_LIST_DIR}/display.cmake)
include_guard(GLOBAL)

set(_display_dir ${CMAKE_CURRENT_LIST_DIR})

# The two chips the machine holds (hosted::Vga, hosted::MouseDriver).
add_library(vrl_hosted_display STATIC ${_display_dir}/vga.cpp ${_display_dir}/mouse_driver.cpp)

# PNG writer, shared with the asset viewing tool.
add_library(vrl_png STATIC ${_display_dir}/png.cpp)

find_package(SDL2 QUIET)
if(NOT SDL2_FOUND)
  message(STATUS "SDL2 not found: no window front end")
  return()
endif()

# What the window shows and how host input becomes PC input; no machine needed.
add_library(vrl_hosted_window_parts STATIC
  ${_display_dir}/window_keys.cpp ${_display_dir}/window_picture.cpp ${_display_dir}/key_set1.cpp)
target_link_libraries(vrl_hosted_window_parts PUBLIC vrl_hosted_display SDL2::SDL2)

# What both SDL windows ask of their display.
add_library(vrl_sdl_display STATIC ${_display_dir}/sdl_display.cpp)
target_link_libraries(vrl_sdl_display PUBLIC SDL2::SDL2)

# A window showing a framebuffer of palette indexes, and the unit panel in
# one (its picture and hands come from unit/).
add_library(vrl_frame_window STATIC ${_display_dir}/frame_window.cpp)
target_link_libraries(vrl_frame_window PUBLIC SDL2::SDL2 vrl_png vrl_sdl_display)
add_library(vrl_unit_panel_window STATIC ${_display_dir}/unit_panel_window.cpp)
target_link_libraries(vrl_unit_panel_window PUBLIC vrl_frame_window vrl_unit_panel)

# The window front end and VRLGUI's main need the machine.
if(EXISTS ${_display_dir}/machine.h)
  # VORREL_UNIT_PANEL's switch and the loader of the console tools' panel.
  add_library(vrl_hosted_unit_panel_load STATIC ${_display_dir}/unit_panel_load.cpp)
  target_link_libraries(vrl_hosted_unit_panel_load PUBLIC ${CMAKE_DL_LIBS})

  add_library(vrl_hosted_unit_panel STATIC ${_display_dir}/unit_panel_front_end.cpp)
  target_link_libraries(vrl_hosted_unit_panel PUBLIC vrl_unit_panel_window vrl_hosted vrl_hosted_unit_panel_load)

  # vrlpanel.so, the panel for VRLSCR and VRLDBG: the window and its picture,
  # compiled for a module; the machine and the unit are the executable's own
  # (exported), so there is one of each. SDL2 comes in only with the module.
  # The window libraries need nothing of the machine and link in as they are;
  # the panel's own sources are named, as their libraries bring in the unit.
  set_target_properties(vrl_sdl_display vrl_frame_window vrl_png PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(vrl_hosted_unit_panel_module MODULE
    ${_display_dir}/unit_panel_module.cpp ${_display_dir}/unit_panel_front_end.cpp
    ${_display_dir}/unit_panel_window.cpp
    ${CMAKE_SOURCE_DIR}/unit/panel_picture.cpp ${CMAKE_SOURCE_DIR}/unit/panel_control.cpp
    ${CMAKE_SOURCE_DIR}/configurator/assets/paint_font.cpp ${CMAKE_SOURCE_DIR}/configurator/assets/paint_canvas.cpp
    ${CMAKE_SOURCE_DIR}/configurator/assets/paint_palette.cpp)
  target_link_libraries(vrl_hosted_unit_panel_module PRIVATE vrl_frame_window SDL2::SDL2)
  target_link_options(vrl_hosted_unit_panel_module PRIVATE -Wl,-z,relro,-z,now)
  set_target_properties(vrl_hosted_unit_panel_module PROPERTIES
    PREFIX "" OUTPUT_NAME vrlpanel LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  add_library(vrl_hosted_window STATIC ${_display_dir}/window.cpp)
  target_link_libraries(vrl_hosted_window PUBLIC vrl_hosted_window_parts vrl_png vrl_sdl_display vrl_hosted)
  # Xlib itself (the one SDL loads) for its handler of a broken connection.
  find_package(X11 QUIET)
  if(X11_FOUND)
    target_link_libraries(vrl_hosted_window PUBLIC X11::X11)
  endif()

  add_library(vrl_hosted_main_window STATIC ${_display_dir}/window_main.cpp)
  target_link_libraries(vrl_hosted_main_window PUBLIC vrl_hosted_window vrl_hosted_unit_panel vrl_hosted)
  target_compile_definitions(vrl_hosted_main_window PRIVATE VRL_VERSION="${PROJECT_VERSION}")
endif()
