pragma Singleton
import QtQuick

// The one palette of the user interface. Only colorblindMode is writable: the
// main window binds it to the persisted setting, and the four status tokens
// follow it so that every status display recolours at once.
QtObject {
    // Notification colours
    readonly property color or_red: "#b3151b"
    readonly property color or_orange: "#d36737"
    readonly property color or_orange_darker: "#c05e32"
    readonly property color or_orange_darkest: "#a9552c"
    readonly property color or_green: "#3b9624"
    readonly property color or_green_darker: "#2f751d"
    readonly property color or_green_darkest: "#255a18"
    readonly property color or_blue: "#27637a"
    readonly property color or_blue_darker: "#22566b"
    readonly property color or_blue_darkest: "#1d495c"
    readonly property color or_orange_console: "#ff9329"
    readonly property color or_yellow_console: "#F9CB41"
    readonly property color or_red_console: "#e7363c"
    readonly property color or_teal: "#52A79F"

    // 0 none, 1 red-green, 2 blue-yellow
    property int colorblindMode: 0

    // Red-green palette
    readonly property color cb_mustardYellow: "#E69F00"
    readonly property color cb_teal: "#27666f"
    readonly property color cb_skyBlue: "#56B4E9"
    readonly property color cb_orangeRed: "#D55E00"
    readonly property color cb_purple: "#4b427b"

    // Blue-yellow palette
    readonly property color by_charcoal: "#1f2937"
    readonly property color by_magenta: "#D946EF"
    readonly property color by_cyan: "#00DFFF"
    readonly property color by_maroon: "#881337"

    // Status colours: "Connected", "Restarted", "Initialized", "Error"
    readonly property color statusOrange: colorblindMode === 2 ? by_charcoal
                                        : colorblindMode === 1 ? cb_mustardYellow : or_orange
    readonly property color statusGreen: colorblindMode === 2 ? by_magenta
                                       : colorblindMode === 1 ? cb_teal : or_green
    readonly property color statusBlue: colorblindMode === 2 ? by_cyan
                                      : colorblindMode === 1 ? cb_skyBlue : or_blue
    readonly property color statusRed: colorblindMode === 2 ? by_maroon
                                     : colorblindMode === 1 ? cb_orangeRed : or_red

    // Greys, blues and disabled colours
    readonly property color or_gray1: "#051c26"
    readonly property color or_gray2: "#69777d"
    readonly property color or_gray3: "#CDD2D4"
    readonly property color or_gray4: "#F5F6F6"
    readonly property color or_gray_clicked: "#979fa3"
    readonly property color or_darkblue: "#4b5c63"
    readonly property color or_darkblue_darker: "#2e3d41"
    readonly property color or_darkblue_darkest: "#232d31"
    readonly property color or_disabledbackground: "#4B5C63"
    readonly property color or_disabledtext: "#69777D"

    // Icon and label colours
    readonly property color or_icon_disabled: or_gray2
    readonly property color or_icon_orange: or_orange
    readonly property color or_icon_orange_hover: or_orange_darker
    readonly property color or_icon_orange_clicked: or_orange_darkest
    readonly property color or_icon_green: or_green
    readonly property color or_icon_green_hover: or_green_darker
    readonly property color or_icon_green_clicked: or_green_darkest
    readonly property color or_icon_blue: or_blue
    readonly property color or_icon_blue_hover: or_blue_darker
    readonly property color or_icon_blue_clicked: or_blue_darkest
    readonly property color or_icon_red: or_red
    readonly property color or_labelcolor: or_darkblue
    readonly property color or_labelcolor_hover: or_darkblue_darker
    readonly property color or_labelcolor_click: or_darkblue_darkest
    readonly property color or_label: or_labelcolor

    // Font and label settings
    readonly property string or_labelpixelsize: "16"
    readonly property string or_family: "Montserrat"
    readonly property string or_stylename: "Medium"
    readonly property color or_text_color: "#ffffff"
}
