import QtQuick
import QtTest
import CustomStyles
import Backend
import "qrc:/orlentaworks/Backend/ui/content"
import "qrc:/orlentaworks/Backend/ui/content/components"

Item {
    id: scene
    width: 800
    height: 600

    StandInTheme { id: vantrelTheme }

    property string hostText: "first"

    Component {
        id: inputComponent
        VantrelTextInput {
            x: 50
            y: 60
            width: 200
        }
    }

    Component {
        id: defaultInputComponent
        VantrelTextInput {}
    }

    Component {
        id: boundComponent
        VantrelTextInput {
            x: 50
            y: 60
            displayText: scene.hostText
        }
    }

    Component {
        id: intValidatorComponent
        IntValidator { bottom: 1; top: 1000 }
    }

    Component {
        id: multipleOfComponent
        MultipleOfValidator { step: 50; minimum: 0; maximum: 1000 }
    }

    Component {
        id: captionHost
        Item {
            x: 300
            y: 300
            width: 200
            height: 40
            property alias caption: caption
            ToolbarLabel { id: caption; displayText: "Caption" }
        }
    }

    // Takes the focus away from a field.
    Rectangle {
        id: focusSink
        x: 600; y: 500; width: 40; height: 40
        activeFocusOnTab: true
    }

    SignalSpy { id: updateSpy; signalName: "update" }
    SignalSpy { id: editedSpy; signalName: "edited" }
    SignalSpy { id: cancelSpy; signalName: "cancel" }

    TestCase {
        id: testCase
        name: "TextEntry"
        when: windowShown

        function makeInput(props) {
            var input = createTemporaryObject(inputComponent, scene, props || {})
            verify(input)
            updateSpy.clear(); updateSpy.target = input
            editedSpy.clear(); editedSpy.target = input
            cancelSpy.clear(); cancelSpy.target = input
            return input
        }

        function popupOf(input) {
            return findChild(input, "suggestionPopup")
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function pixel(item, x, y) {
            var image = grabImage(item)
            return image.pixel(x, y)
        }

        function near(c, expected) {
            var e = Qt.color(expected)
            return Math.abs(c.r - e.r) < 0.03 && Math.abs(c.g - e.g) < 0.03 && Math.abs(c.b - e.b) < 0.03
        }

        function test_suggestionOrder_data() {
            return [
                { tag: "plain", text: "ab", expected: ["Abc", "cab", "xaby"] },
                { tag: "spaces and capitals", text: "  AB ", expected: ["Abc", "cab", "xaby"] },
                { tag: "spaces only", text: "   ", expected: [] },
                { tag: "no match", text: "q", expected: [] },
            ]
        }

        function test_suggestionOrder(data) {
            var input = makeInput({ suggestions: ["cab", "Abc", "xaby", "", null, 0, false] })
            input.displayText = data.text
            compare(input.filteredSuggestions, data.expected)
            tryCompare(popupOf(input), "visible", data.expected.length > 0)
        }

        function test_popupHeight_data() {
            return [
                { tag: "nine matches", count: 9, height: 229 },
                { tag: "six matches", count: 6, height: 229 },
                { tag: "one match", count: 1, height: 44 },
            ]
        }

        function test_popupHeight(data) {
            var list = []
            for (var i = 0; i < data.count; ++i)
                list.push("item" + i)
            var input = makeInput({ suggestions: list })
            input.displayText = "item"
            var popup = popupOf(input)
            tryCompare(popup, "opened", true)
            compare(popup.height, data.height)
            compare(popup.y, input.height + 5)
            compare(popup.width, input.width)
        }

        function test_programSetTextOpensWithoutSignals() {
            var input = makeInput({ suggestions: ["alpha", "beta"] })
            verify(!input.textBox.activeFocus)
            input.displayText = "al"
            var popup = popupOf(input)
            tryCompare(popup, "opened", true)
            compare(editedSpy.count, 0)
            compare(updateSpy.count, 0)
        }

        function test_focusOpensUnlessTheOnlyMatchIsTheText_data() {
            return [
                { tag: "exact only match", suggestion: "Abc", opens: false },
                { tag: "differs in case", suggestion: "abc", opens: true },
            ]
        }

        function test_focusOpensUnlessTheOnlyMatchIsTheText(data) {
            var input = makeInput({ suggestions: [data.suggestion] })
            input.displayText = "Abc"
            var popup = popupOf(input)
            popup.close()
            tryCompare(popup, "visible", false)
            input.forceActiveFocus()
            wait(50)
            compare(popup.visible, data.opens)
        }

        function test_typingKeepsPopupAndChoosingEmitsNothing() {
            var input = makeInput({ suggestions: ["Delta", "Deltoid", "Alpha"] })
            input.forceActiveFocus()
            typeText("delt")
            var popup = popupOf(input)
            tryCompare(popup, "opened", true)
            compare(editedSpy.count, 4)
            compare(input.filteredSuggestions, ["Delta", "Deltoid"])
            editedSpy.clear()
            // Second row: padding 6, one 36 px row and a 1 px gap above it.
            var rowPoint = popup.contentItem.mapToItem(scene, 20, 36 + 1 + 18)
            mouseMove(scene, rowPoint.x, rowPoint.y)
            tryCompare(input, "highlightedIndex", 1)
            mouseClick(scene, rowPoint.x, rowPoint.y)
            compare(input.displayText, "Deltoid")
            tryCompare(popup, "visible", false)
            compare(input.highlightedIndex, -1)
            verify(input.textBox.activeFocus)
            compare(editedSpy.count, 0)
            compare(updateSpy.count, 0)
            keyClick(Qt.Key_Return)
            compare(updateSpy.count, 1)
            compare(updateSpy.signalArguments[0][0], "Deltoid")
        }

        function test_clickIntoFieldClosesPopupAndTypingReopens() {
            var input = makeInput({ suggestions: ["Delta", "Deltoid"] })
            input.forceActiveFocus()
            typeText("de")
            var popup = popupOf(input)
            tryCompare(popup, "opened", true)
            mouseClick(input, input.width - 12, input.height / 2) // after the text: the cursor stays at the end
            tryCompare(popup, "visible", false)
            keyClick("l")
            tryCompare(popup, "opened", true)
        }

        function test_hostBindingSurvivesTyping() {
            scene.hostText = "first"
            var input = createTemporaryObject(boundComponent, scene)
            input.forceActiveFocus()
            keyClick(Qt.Key_End)
            typeText("xy")
            compare(input.displayText, "firstxy")
            scene.hostText = "second"
            compare(input.displayText, "second")
        }

        function test_intValidator() {
            var input = makeInput({ inputValidator: createTemporaryObject(intValidatorComponent, testCase) })
            input.displayText = "0"
            verify(!input.acceptableInput)
            verify(Qt.colorEqual(input.textBox.color, Colors.or_orange))
            input.forceActiveFocus()
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_Return)
            focusSink.forceActiveFocus()
            compare(updateSpy.count, 0)
            input.forceActiveFocus()
            keyClick("a")
            compare(input.displayText, "0")
            compare(editedSpy.count, 0)
            keyClick(Qt.Key_Backspace)
            typeText("42")
            verify(Qt.colorEqual(input.textBox.color, "white"))
            keyClick(Qt.Key_Return)
            compare(updateSpy.count, 1)
            compare(updateSpy.signalArguments[0][0], "42")
            focusSink.forceActiveFocus()
            compare(updateSpy.count, 2)
        }

        function test_multipleOfValidator_data() {
            return [
                { tag: "multiple", text: "100", colour: "white" },
                { tag: "not a multiple", text: "120", colour: Colors.or_orange },
            ]
        }

        function test_multipleOfValidator(data) {
            var input = makeInput({ inputValidator: createTemporaryObject(multipleOfComponent, testCase) })
            input.displayText = data.text
            verify(Qt.colorEqual(input.textBox.color, data.colour), "" + input.textBox.color)
        }

        function test_markInvalidStillUpdates() {
            var input = makeInput({ markInvalid: true })
            input.displayText = "name"
            verify(input.acceptableInput)
            verify(Qt.colorEqual(input.textBox.color, Colors.or_orange))
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(updateSpy.count, 1)
        }

        function test_enabledAndDisabledLook() {
            var input = makeInput({ inputValidator: createTemporaryObject(intValidatorComponent, testCase) })
            input.displayText = "0"
            // Border pixel, half way down the left edge, and the box's face.
            verify(near(pixel(input, 0, input.height / 2), "#ffffff"), "" + pixel(input, 0, input.height / 2))
            verify(near(pixel(input, input.width - 30, input.height / 2), Colors.or_darkblue))
            input.enabled = false
            verify(Qt.colorEqual(input.textBox.color, Colors.or_gray2))
            verify(near(pixel(input, 0, input.height / 2), Colors.or_gray3))
        }

        function test_geometry() {
            var input = makeInput()
            compare(input.width, 200)
            compare(input.height, input.textBox.implicitHeight + 16)
            compare(input.__margin, 8)
            compare(input.textBox.x, 8)
            compare(input.textBox.maximumLength, 1500)
            compare(createTemporaryObject(defaultInputComponent, scene).width, 150)
        }

        function test_placeholder() {
            var input = makeInput({ placeholderText: "YYYY/MM/DD" })
            var placeholder = input.children[0].children[1]
            compare(placeholder.text, "YYYY/MM/DD")
            verify(placeholder.visible)
            input.forceActiveFocus()
            verify(placeholder.visible)
            keyClick("2")
            verify(!placeholder.visible)
            keyClick(Qt.Key_Backspace)
            verify(placeholder.visible)
        }

        function test_escapeReleaseCancels() {
            var input = makeInput()
            input.displayText = "keep"
            input.forceActiveFocus()
            keyPress(Qt.Key_Escape)
            compare(cancelSpy.count, 0)
            keyRelease(Qt.Key_Escape)
            compare(cancelSpy.count, 1)
            compare(input.displayText, "keep")
        }

        function test_readonlyLeavesTabChain_data() {
            return [
                { tag: "editable", readonly: false, tabFocus: false, reached: true },
                { tag: "readonly", readonly: true, tabFocus: false, reached: false },
                { tag: "readonly with tabFocus", readonly: true, tabFocus: true, reached: true },
            ]
        }

        function test_readonlyLeavesTabChain(data) {
            var input = makeInput({ readonly: data.readonly, tabFocus: data.tabFocus })
            focusSink.forceActiveFocus()
            var reached = false
            for (var i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                if (input.textBox.activeFocus)
                    reached = true
            }
            compare(reached, data.reached)
        }

        function test_lengthLimit() {
            var longText = ""
            for (var i = 0; i < 1600; ++i)
                longText += String.fromCharCode(97 + i % 26)
            var input = makeInput()
            input.displayText = longText
            compare(input.displayText.length, 1500)

            var source = makeInput({ y: 200 })
            source.displayText = longText.substring(0, 1400)
            source.textBox.selectAll()
            source.textBox.copy()
            var target = makeInput()
            target.displayText = longText.substring(0, 200)
            target.forceActiveFocus()
            keyClick(Qt.Key_End)
            target.textBox.paste()
            compare(target.displayText.length, 1500)
        }

        function test_caption_data() {
            return [
                { tag: "center", alignment: "center", x: (200 - 0) / 2 },
                { tag: "left", alignment: "left", x: 0 },
                { tag: "right", alignment: "right", x: 200 },
            ]
        }

        function test_caption(data) {
            var host = createTemporaryObject(captionHost, scene)
            var caption = host.caption
            caption.alignment = data.alignment
            var w = caption.width
            verify(w > 0)
            var expectedX = data.alignment === "center" ? (200 - w) / 2 : data.alignment === "right" ? 200 - w : 0
            fuzzyCompare(caption.x, expectedX, 1)
            compare(caption.y + caption.height, -5)
            compare(host.y, 300)
        }

        function test_captionHiddenWhileEmpty() {
            var host = createTemporaryObject(captionHost, scene)
            host.caption.displayText = ""
            verify(!host.caption.children[0].visible)
            host.caption.displayText = "Later"
            verify(host.caption.children[0].visible)
            compare(host.caption.y + host.caption.height, -5)
            compare(host.x, 300)
        }

        function test_fieldCaption() {
            var input = makeInput({ label: "Name", labelAlignment: "left" })
            var caption = input.children[1]
            compare(caption.displayText, "Name")
            compare(caption.x, 0)
            compare(caption.y + caption.height, -5)
        }
    }
}
