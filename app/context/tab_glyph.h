// The names of the glyphs of the title bar and the tabs. Tab records name their icons by these
// without depending on how they are drawn.
#pragma once

namespace orvanta {

enum class TabbarGlyph {
  minimize,
  maximize,
  restore,
  close,
  add,
  settings,
  dropDown,
  warning,
  home,
  homeOutlined,
  build,
  buildOutlined,
  desktop,
  desktopOutlined,
  fileCopy,
  fileCopyOutlined,
  forward,
  forwardOutlined,
  terminal,
  terminalOutlined,
};

}  // namespace orvanta
