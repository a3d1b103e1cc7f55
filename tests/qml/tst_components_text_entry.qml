import QtQuick
import QtTest
import CustomStyles
import Backend
import VantrelTest
import "suggestionRows.js" as RowItems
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

    // A host that handles the field's signals by name, as forms do.
    Component {
        id: handlerHost
        VantrelTextInput {
            property string lastUpdate: ""
            property int cancels: 0
            x: 50
            y: 60
            onUpdate: function (s) { lastUpdate = s }
            onCancel: cancels += 1
        }
    }

    Component {
        id: textComponent
        VantrelText { text: "t" }
    }

    Component {
        id: labelComponent
        VantrelLabel { text: "l" }
    }

    // Lays its text out as the characters written, for widths to compare with.
    Component {
        id: literalReference
        Text { textFormat: Text.PlainText }
    }

    // Lays its text out as markup: an <img> in it is fetched.
    Component {
        id: markupControl
        Text { textFormat: Text.StyledText }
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
            if (data.opens) {
                tryCompare(popup, "visible", true)
            } else {
                wait(50) // an absence: an opening would come within this time
                compare(popup.visible, false)
            }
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

        function test_hostHandlers() {
            var input = createTemporaryObject(handlerHost, scene)
            input.forceActiveFocus()
            typeText("ok")
            keyClick(Qt.Key_Return)
            compare(input.lastUpdate, "ok")
            keyClick(Qt.Key_Escape)
            compare(input.cancels, 1)
        }

        function test_textAndLabelLook_data() {
            return [
                { tag: "VantrelText", component: textComponent },
                { tag: "VantrelLabel", component: labelComponent },
            ]
        }

        function test_textAndLabelLook(data) {
            var item = createTemporaryObject(data.component, scene)
            compare(item.font.family, "Montserrat")
            compare(item.font.styleName, "Medium")
            verify(Qt.colorEqual(item.color, "white"))
        }

        function test_textAndLabelShowMarkupLiterally_data() {
            return [
                { tag: "VantrelText", component: textComponent },
                { tag: "VantrelLabel", component: labelComponent },
            ]
        }

        function test_textAndLabelShowMarkupLiterally(data) {
            var item = createTemporaryObject(data.component, scene, { text: "<b>x</b>" })
            var literal = createTemporaryObject(literalReference, scene, { text: "<b>x</b>", font: item.font })
            verify(literal.contentWidth > 0)
            // All eight characters, not a bold x.
            fuzzyCompare(item.contentWidth, literal.contentWidth, 0.5)
            compare(item.textFormat, Text.PlainText)
            // Markup written by the application still renders where it asks for it.
            item.textFormat = Text.RichText
            verify(item.contentWidth < literal.contentWidth / 3,
                   item.contentWidth + " parsed against " + literal.contentWidth + " literal")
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

    Component {
        id: comboComponent
        VantrelComboBox {
            x: 50
            y: 60
            width: 220
        }
    }

    Component {
        id: lettersDigitsComponent
        RegularExpressionValidator { regularExpression: /[A-Za-z0-9]*/ }
    }

    SignalSpy { id: activatedSpy; signalName: "activated" }
    SignalSpy { id: textEditedSpy; signalName: "textEdited" }
    SignalSpy { id: finishedSpy; signalName: "editingFinished" }

    TestCase {
        name: "ComboBox"
        when: windowShown

        function makeCombo(props) {
            var combo = createTemporaryObject(comboComponent, scene, props || {})
            verify(combo)
            activatedSpy.clear(); activatedSpy.target = combo
            textEditedSpy.clear(); textEditedSpy.target = combo
            finishedSpy.clear(); finishedSpy.target = combo
            return combo
        }

        // The pointer away from where the lists open: a row that appears under it is lit.
        function init() {
            mouseMove(scene, scene.width - 1, scene.height - 1)
        }

        function listOf(combo) {
            return findChild(combo, "listPopup")
        }

        // The texts of the combo box's rows, shown or not.
        function shownTexts(combo) {
            var rows = findChild(combo, "suggestions")
            var texts = []
            for (var i = 0; i < rows.count; ++i)
                texts.push(rows.textAt(i))
            return texts
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_filterAndRank_data() {
            return [
                { tag: "ranks", query: "eo", expected: ["eo", "EO Resting", "Video"] },
                { tag: "words in any order", query: "rest eo", expected: ["EO Resting"] },
                { tag: "no match", query: "zz", expected: [] },
            ]
        }

        function test_filterAndRank(data) {
            var combo = makeCombo({ model: ["Video", "EO Resting", "eo"] })
            combo.forceActiveFocus()
            typeText(data.query)
            compare(shownTexts(combo), data.expected)
            compare(listOf(combo).visible, data.expected.length > 0)
            compare(textEditedSpy.count, data.query.length)
            compare(activatedSpy.count, 0)
        }

        function test_emptyTextShowsAllInCallerOrder() {
            var combo = makeCombo({ model: ["b", "a", "c"] })
            combo.forceActiveFocus()
            typeText("a")
            keyClick(Qt.Key_Backspace)
            compare(shownTexts(combo), ["b", "a", "c"])
            tryCompare(listOf(combo), "opened", true)
        }

        function test_keys() {
            var combo = makeCombo({ model: ["one", "two", "three"] })
            var list = listOf(combo)
            combo.forceActiveFocus()
            keyClick(Qt.Key_Return)          // hidden list, no highlight: nothing
            compare(activatedSpy.count, 0)
            keyClick(Qt.Key_Down)            // shows all
            tryCompare(list, "opened", true)
            verify(combo.showAll)
            compare(combo.highlightedIndex, -1)
            keyClick(Qt.Key_Return)          // shown, no highlight: nothing
            compare(activatedSpy.count, 0)
            verify(list.visible)
            keyClick(Qt.Key_Up)              // never back to -1 / never from -1
            compare(combo.highlightedIndex, -1)
            keyClick(Qt.Key_Down)
            compare(combo.highlightedIndex, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)            // stops at the last row
            compare(combo.highlightedIndex, 2)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Up)
            compare(combo.highlightedIndex, 0)
            keyClick(Qt.Key_Escape)          // hides, keeps the text
            tryCompare(list, "visible", false)
            compare(combo.highlightedIndex, -1)
            compare(combo.displayText, "")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Enter)
            compare(combo.displayText, "two")
            compare(activatedSpy.count, 1)
            compare(activatedSpy.signalArguments[0][0], "two")
            compare(textEditedSpy.count, 0)
            compare(finishedSpy.count, 0)
            verify(!list.visible)
            focusSink.forceActiveFocus()
            compare(finishedSpy.count, 1)
            compare(finishedSpy.signalArguments[0][0], "two")
        }

        function test_downWithEmptyModelDoesNothing() {
            var combo = makeCombo()
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            wait(20)
            verify(!listOf(combo).visible)
        }

        function test_hoverThenReturnChoosesHoveredRow() {
            var combo = makeCombo({ model: ["alpha", "beta", "gamma"] })
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            var list = listOf(combo)
            tryCompare(list, "opened", true)
            var p = list.contentItem.mapToItem(scene, 30, 2 * 37 + 18)
            mouseMove(scene, p.x, p.y)
            tryCompare(combo, "highlightedIndex", 2)
            keyClick(Qt.Key_Return)
            compare(combo.displayText, "gamma")
            compare(activatedSpy.count, 1)
        }

        function test_popupHeight() {
            var options = []
            for (var i = 0; i < 9; ++i)
                options.push("opt" + i)
            var combo = makeCombo({ model: options })
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            var list = listOf(combo)
            tryCompare(list, "opened", true)
            compare(list.height, 229)
            compare(list.y, combo.height + 5)
            typeText("opt3")
            compare(list.height, 44)
        }

        function test_validatorAndChoice() {
            var combo = makeCombo({ model: ["EO Resting", "Video"],
                                    inputValidator: createTemporaryObject(lettersDigitsComponent, testCase) })
            combo.forceActiveFocus()
            typeText("eo r")
            compare(combo.displayText, "eor")
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(combo.displayText, "EO Resting")
            verify(!combo.acceptableInput)
            var field = combo.children[0].children[0]
            verify(Qt.colorEqual(field.color, Colors.or_orange))
            focusSink.forceActiveFocus()
            compare(finishedSpy.count, 0)
        }

        function test_selectItemByTextIsSilent() {
            var combo = makeCombo({ model: ["a", "b"] })
            combo.selectItemByText("not listed")
            compare(combo.displayText, "not listed")
            verify(!listOf(combo).visible)
            compare(textEditedSpy.count + activatedSpy.count + finishedSpy.count, 0)
        }

        function test_arrowClick() {
            var combo = makeCombo({ model: ["a", "b"] })
            var list = listOf(combo)
            mouseClick(combo, combo.width - 13, combo.height / 2)
            tryCompare(list, "opened", true)
            verify(combo.children[0].children[0].activeFocus)
            verify(combo.showAll)
            mouseClick(combo, combo.width - 13, combo.height / 2)
            tryCompare(list, "visible", false)
        }

        function test_disabled() {
            var combo = makeCombo({ model: ["a", "b"] })
            var arrowCentre = function () { return grabImage(combo).pixel(combo.width - 13, combo.height / 2 - 2) }
            tryVerify(function () { return testCase.near(arrowCentre(), "white") }, 1000, "arrow white")
            combo.enabled = false
            var field = combo.children[0].children[0]
            verify(Qt.colorEqual(field.color, Colors.or_gray2))
            tryVerify(function () { return testCase.near(arrowCentre(), Colors.or_gray2) }, 1000, "arrow grey")
            verify(testCase.near(grabImage(combo).pixel(0, combo.height / 2), Colors.or_gray3))
            focusSink.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(!combo.activeFocus)
            mouseClick(combo, combo.width - 13, combo.height / 2)
            wait(20)
            verify(!listOf(combo).visible)
            combo.enabled = true
            tryVerify(function () { return testCase.near(arrowCentre(), "white") }, 1000, "arrow white")
        }
    }

    Component {
        id: tagComponent
        VantrelTagInput {
            x: 50
            y: 60
            width: 220
        }
    }

    TestCase {
        name: "TagInput"
        when: windowShown

        function makeTags(props) {
            var input = createTemporaryObject(tagComponent, scene, props || {})
            verify(input)
            return input
        }

        function fieldOf(input) {
            return findChild(input, "entryField")
        }

        function popupOf(input) {
            return findChild(input, "suggestionPopup")
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function enter(text) {
            typeText(text)
            keyClick(Qt.Key_Return)
        }

        function test_freeEntry() {
            var input = makeTags()
            input.forceActiveFocus()
            enter("Smith")
            enter("smith")
            compare(input.tags, ["Smith", "smith"])
            enter("Smith")
            compare(input.tags, ["Smith", "smith"])
            compare(fieldOf(input).text, "Smith")
            fieldOf(input).text = ""
            enter("   ")
            compare(input.tags.length, 2)
            compare(fieldOf(input).text, "   ")
        }

        function test_commas_data() {
            return [
                { tag: "empty pieces", pasted: "a,,b,", tags: ["a", "b"], left: "" },
                { tag: "spaces", pasted: "a, b, c", tags: ["a", "b"], left: " c" },
            ]
        }

        function test_commas(data) {
            var input = makeTags()
            fieldOf(input).text = data.pasted
            compare(input.tags, data.tags)
            compare(fieldOf(input).text, data.left)
        }

        function test_restricted() {
            var input = makeTags({ allowedValues: ["AI1", "AI2", "Trig"] })
            var field = fieldOf(input)
            input.forceActiveFocus()
            enter("ai1")
            compare(input.tags, ["AI1"])
            compare(field.text, "")
            typeText("AI1")
            verify(Qt.colorEqual(field.color, Colors.or_orange))
            keyClick(Qt.Key_Return)
            compare(field.text, "AI1")
            compare(input.tags, ["AI1"])
            field.text = ""
            typeText("a")
            compare(input.__remainingAllowed, ["AI2"])
            verify(Qt.colorEqual(field.color, "white"))
            keyClick(Qt.Key_Return)
            compare(field.text, "a")
            compare(input.tags, ["AI1"])
        }

        function test_emptyAllowedList() {
            var input = makeTags({ allowedValues: [] })
            verify(input.restricted)
            input.forceActiveFocus()
            enter("x")
            compare(input.tags, [])
            verify(Qt.colorEqual(fieldOf(input).color, Colors.or_orange))
            verify(!popupOf(input).visible)
        }

        function test_backspaceRemovesTags() {
            var input = makeTags()
            input.setTags(["one", "two", "three"])
            input.forceActiveFocus()
            keyClick(Qt.Key_Backspace)
            compare(input.tags, ["one", "two"])
            keyClick(Qt.Key_Backspace)
            compare(input.tags, ["one"])
            typeText("ab")
            keyClick(Qt.Key_Backspace)
            compare(fieldOf(input).text, "a")
            compare(input.tags, ["one"])
        }

        function test_popupRowsAndChoice() {
            var values = ["v1", "v2", "v3", "v4", "v5", "v6", "v7"]
            var input = makeTags({ allowedValues: values })
            var popup = popupOf(input)
            input.forceActiveFocus()
            tryCompare(popup, "opened", true)
            verify(FrameProbe.waitForFrame(popup.contentItem), "no frame drawn")
            compare(popup.height, 194)
            compare(popup.y, input.height + 5)
            // Third row: rows 30 px high, 1 px apart. The click goes to the row itself, so a
            // late layout pass under load cannot move it away from a precomputed point.
            var third = RowItems.rowNamed(popup, "v3")
            verify(third)
            // The view may lay its rows out a pass later under load.
            tryCompare(third, "y", 2 * 31)
            compare(third.height, 30)
            mouseClick(third, 20, 15)
            tryCompare(input, "tags", ["v3"])
            compare(fieldOf(input).text, "")
            verify(fieldOf(input).activeFocus)
            compare(input.__remainingAllowed.indexOf("v3"), -1)
            compare(input.__remainingAllowed.length, 6)
        }

        // The arrows move the open list's lit row within its rows, and Return takes the
        // row they lit. A row lit only by the pointer resting on it is not taken.
        function test_returnTakesTheRowTheArrowsLit() {
            var input = makeTags({ allowedValues: ["AI1", "AI2", "AI3"] })
            var popup = popupOf(input)
            input.forceActiveFocus()
            tryCompare(popup, "opened", true)
            var lit = []
            for (var key of [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Up, Qt.Key_Up, Qt.Key_Up]) {
                keyClick(key)
                lit.push(popup.highlightedIndex)
            }
            compare(lit, [0, 1, 2, 2, 1, 0, 0])
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(input.tags, ["AI2"])
            compare(fieldOf(input).text, "")
            verify(fieldOf(input).activeFocus)

            waitForItemPolished(RowItems.viewOf(popup))
            verify(FrameProbe.waitForFrame(popup.contentItem), "no frame drawn")
            var last = RowItems.rowNamed(popup, "AI3")
            verify(last)
            mouseMove(last, 20, 15)
            tryCompare(popup, "highlightedIndex", 1)
            keyClick(Qt.Key_Return)
            compare(input.tags, ["AI2"])
        }

        function test_escapeCommitsAllowedValue() {
            var input = makeTags({ allowedValues: ["AI1", "AI2"] })
            var popup = popupOf(input)
            input.forceActiveFocus()
            tryCompare(popup, "opened", true)
            typeText("ai2")
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "visible", false)
            compare(input.tags, ["AI2"])
            compare(fieldOf(input).text, "")
        }

        function test_setTagsAndBorders() {
            var input = makeTags({ allowedValues: ["AI1", "AI2"] })
            input.setTags(["AI1", "Gone", "AI1"])
            compare(input.tags, ["AI1", "Gone", "AI1"])
            var chips = {}
            var count = 0
            var flow = findChild(input, "chipFlow")
            for (var i = 0; i < flow.children.length; ++i) {
                var c = flow.children[i]
                if (c.objectName === "chip") {
                    chips[c.modelData] = c
                    ++count
                }
            }
            compare(count, 3)
            verify(Qt.colorEqual(chips["AI1"].border.color, Colors.or_gray2))
            verify(Qt.colorEqual(chips["Gone"].border.color, Colors.or_orange))
            // The chip's border, half way down its left edge.
            var gone = chips["Gone"]
            tryVerify(function () {
                var p = gone.mapToItem(input, 0, gone.height / 2)
                return testCase.near(grabImage(input).pixel(p.x, p.y), Colors.or_orange)
            }, 2000, "orange border")
        }

        function test_currentTags() {
            var input = makeTags()
            input.setTags(["a"])
            fieldOf(input).text = "x"
            compare(input.currentTags(), ["a", "x"])
            compare(fieldOf(input).text, "")
        }

        function test_closeGlyphRemovesItsTag() {
            var input = makeTags()
            input.setTags(["first", "second"])
            verify(FrameProbe.waitForFrame(input), "no frame drawn")
            var close = findChild(input, "chipClose")
            // On a loaded machine the chips may still be placed after the first frame:
            // the glyph is clicked where it is now until a click takes.
            tryVerify(function () {
                var c = close.mapToItem(input, close.width / 2, close.height / 2)
                mouseClick(input, c.x, c.y)
                return input.tags.length < 2
            }, 5000, "a click on the close glyph")
            compare(input.tags, ["second"])
        }

        // Half a million tags from a file: chips for the first few, the rest
        // counted; every tag is kept, and the chips still remove their tags.
        function test_manyTagsShowAFewChips() {
            var input = makeTags()
            var count = 500000
            var list = []
            for (var i = 0; i < count; ++i)
                list.push("author" + i)
            input.setTags(list)
            compare(input.tags.length, count)
            verify(FrameProbe.waitForFrame(input), "no frame drawn")
            var flow = findChild(input, "chipFlow")
            var chips = []
            for (var j = 0; j < flow.children.length; ++j)
                if (flow.children[j].objectName === "chip")
                    chips.push(flow.children[j])
            compare(chips.length, input.shownChipLimit)
            compare(chips[0].modelData, "author0")
            var more = findChild(input, "moreChips")
            verify(more.visible)
            compare(more.text, "+" + (count - input.shownChipLimit) + " more")
            verify(input.height < 1200, "field " + input.height + " px high")

            var close = findChild(chips[0], "chipClose")
            tryVerify(function () {
                var c = close.mapToItem(input, close.width / 2, close.height / 2)
                mouseClick(input, c.x, c.y)
                return input.tags.length < count
            }, 5000, "a click on the first chip's close glyph")
            compare(input.tags[0], "author1")
            compare(input.tags.length, count - 1)
            input.forceActiveFocus()
            keyClick(Qt.Key_Backspace)
            compare(input.tags[input.tags.length - 1], "author" + (count - 2))
            compare(input.currentTags().length, count - 2)
            // Down to the limit, the count goes.
            input.setTags(list.slice(0, input.shownChipLimit))
            verify(!more.visible)
        }

        function test_heights() {
            var input = makeTags()
            compare(input.height, 42)
            // One chip too wide to leave the field's 60 px beside it.
            input.setTags(["a fairly long tag"])
            tryCompare(input, "height", 74)
            verify(findChild(input, "chip").width > 220 - 16 - 6 - 60)
        }
    }

    // Texts from outside in every list and chip of the entry fields: an <img> that
    // names a local address fetches it as soon as the text is laid out as markup.
    // A study may list hundreds of thousands of participants: the list makes items
    // only for the rows in sight, whether opened, scrolled or filtered.
    TestCase {
        name: "LongSuggestionList"
        when: windowShown

        readonly property int participantCount: 200000

        function participants() {
            var texts = []
            for (var i = 0; i < participantCount; ++i)
                texts.push("sub-" + String(i).padStart(6, "0"))
            return texts
        }

        // Every item the view holds, shown or kept for reuse.
        function itemsOf(popup) {
            return RowItems.viewOf(popup).contentItem.children.length
        }

        // The pointer away from the list, so that only the keys light its rows.
        function init() {
            mouseMove(scene, scene.width - 1, scene.height - 1)
        }

        function test_itemsOnlyForTheRowsInSight() {
            var combo = createTemporaryObject(comboComponent, scene, { model: participants() })
            var popup = findChild(combo, "listPopup")
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            tryCompare(popup, "opened", true)
            var view = RowItems.viewOf(popup)
            waitForItemPolished(view)
            compare(view.count, participantCount)
            var shown = RowItems.shownRows(popup).map(function (row) { return row.rowText })
            verify(shown.length >= combo.maxVisibleItems && shown.length <= 3 * combo.maxVisibleItems,
                   shown.length + " rows made")
            verify(shown.indexOf("sub-000000") >= 0 && shown.indexOf("sub-000005") >= 0, shown.join(","))

            // Scrolled to the end and back, the view reuses the items it made.
            var made = itemsOf(popup)
            for (var at of [participantCount - 1, participantCount / 2, 0, participantCount - 1]) {
                view.positionViewAtIndex(at, ListView.Contain)
                waitForItemPolished(view)
                verify(RowItems.rowNamed(popup, "sub-" + String(at).padStart(6, "0")), "row " + at)
            }
            verify(itemsOf(popup) <= 2 * made + 2, itemsOf(popup) + " items after scrolling, " + made + " at first")

            // The arrows walk the rows; the lit row is in sight.
            for (var i = 0; i < 3; ++i)
                keyClick(Qt.Key_Down)
            compare(combo.highlightedIndex, 2)
            waitForItemPolished(view)
            verify(RowItems.rowNamed(popup, "sub-000002").highlighted)
        }

        function test_typedTextFiltersTheLongList() {
            var combo = createTemporaryObject(comboComponent, scene, { model: participants() })
            var popup = findChild(combo, "listPopup")
            var rows = findChild(combo, "suggestions")
            combo.forceActiveFocus()
            for (var c of "sub-19999")
                keyClick(c)
            // Filtered off the GUI thread: the rows come a moment later.
            tryCompare(rows, "filtering", false, 20000)
            tryCompare(popup, "opened", true)
            compare(rows.count, 10)
            compare(rows.textAt(0), "sub-199990")
            compare(rows.textAt(9), "sub-199999")
            waitForItemPolished(RowItems.viewOf(popup))
            verify(RowItems.shownRows(popup).length <= 10)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(combo.displayText, "sub-199990")

            // Nothing holds the text: the list closes once that is known.
            combo.forceActiveFocus()
            for (var k of "x0")
                keyClick(k)
            tryCompare(rows, "filtering", false, 20000)
            compare(rows.count, 0)
            tryCompare(popup, "visible", false)
        }
    }

    TestCase {
        name: "EntryListsShowOutsideTextLiterally"
        when: windowShown

        property int controlsMade: 0

        function markupName(picture) {
            return 'Evil<img src="' + RequestProbe.url(picture || "x.png") + '">'
        }

        // The item that shows the text inside a row or chip.
        function textItemIn(holder, text) {
            for (var i = 0; i < holder.children.length; ++i) {
                var child = holder.children[i]
                if (child.text === text)
                    return child
                var inner = textItemIn(child, text)
                if (inner)
                    return inner
            }
            return null
        }

        function rowTextOf(popup, text) {
            var row = RowItems.rowNamed(popup, text)
            return row ? textItemIn(row, text) : null
        }

        function openCombo(name) {
            var combo = createTemporaryObject(comboComponent, scene, { model: [name, "Evening"] })
            combo.forceActiveFocus()
            keyClick("E")
            keyClick("v")
            return findChild(combo, "listPopup")
        }

        function openTextInput(name) {
            var input = createTemporaryObject(inputComponent, scene, { suggestions: [name, "Evening"] })
            input.displayText = "Ev"
            return findChild(input, "suggestionPopup")
        }

        function openTagList(name) {
            var input = createTemporaryObject(tagComponent, scene, { allowedValues: [name, "Evening"] })
            input.forceActiveFocus()
            return findChild(input, "suggestionPopup")
        }

        // The same kind of name laid out as markup after the item: once the probe has
        // seen its request, a fetch the item made on its earlier layout would have come too.
        function expectNoFetch(item) {
            verify(FrameProbe.waitForFrame(item), "no frame drawn")
            // A name of its own: a late retry of an earlier case's control cannot stand in for it.
            var picture = "control" + (++controlsMade) + ".png"
            var control = createTemporaryObject(markupControl, scene, { text: markupName(picture) })
            verify(control)
            tryVerify(function () { return RequestProbe.requested().indexOf(picture) >= 0 }, 10000,
                      "the probe saw the markup control's picture requested")
            compare(RequestProbe.requested().indexOf("x.png"), -1, "fetched: " + RequestProbe.requested())
        }

        function test_suggestionRows_data() {
            return [
                { tag: "combo box", open: openCombo },
                { tag: "text field", open: openTextInput },
                { tag: "tag field", open: openTagList },
            ]
        }

        function test_suggestionRows(data) {
            RequestProbe.reset()
            var name = markupName()
            var popup = data.open(name)
            tryCompare(popup, "opened", true)
            var shown = rowTextOf(popup, name)
            verify(shown)
            // Laid out as markup, the name would be "Evil" and a missing picture.
            var literal = createTemporaryObject(literalReference, scene, { text: name, font: shown.font })
            fuzzyCompare(shown.implicitWidth, literal.implicitWidth, 0.5)
            expectNoFetch(popup.contentItem)
            compare(shown.textFormat, Text.PlainText)
        }

        function test_tagChip() {
            RequestProbe.reset()
            var name = markupName()
            var input = createTemporaryObject(tagComponent, scene, { width: 600 })
            input.setTags([name])
            var shown = textItemIn(findChild(input, "chip"), name)
            verify(shown)
            var literal = createTemporaryObject(literalReference, scene, { text: name, font: shown.font })
            fuzzyCompare(shown.implicitWidth, literal.implicitWidth, 0.5)
            expectNoFetch(input)
            compare(shown.textFormat, Text.PlainText)
        }
    }

    Component {
        id: longComboComponent
        VantrelComboBox {
            x: 50
            width: 220
            maxVisibleItems: 20
        }
    }

    // Where the list opens in a window of 600 px: below the field when its rows fit
    // there, above it when only there, else on the larger side and shortened; always
    // inside the window.
    TestCase {
        name: "SuggestionListPlacement"
        when: windowShown

        function options(count) {
            var list = []
            for (var i = 0; i < count; ++i)
                list.push("opt" + i)
            return list
        }

        function test_placement_data() {
            return [
                { tag: "room below", component: comboComponent, fieldY: 60, count: 9,
                  upwards: false, height: 229 },
                { tag: "room above only", component: comboComponent, fieldY: 520, count: 9,
                  upwards: true, height: 229 },
                { tag: "one row still fits below", component: comboComponent, fieldY: 480, count: 1,
                  upwards: false, height: 44 },
                // Twenty rows take 747 px.
                { tag: "neither, more below", component: longComboComponent, fieldY: 200, count: 20,
                  upwards: false, shorterThan: 747 },
                { tag: "neither, more above", component: longComboComponent, fieldY: 400, count: 20,
                  upwards: true, shorterThan: 747 },
                { tag: "tag field, room above only", component: tagComponent, fieldY: 540, count: 7,
                  upwards: true, height: 194 },
            ]
        }

        function test_placement(data) {
            var field = createTemporaryObject(data.component, scene, { y: data.fieldY })
            var popup
            if (data.component === tagComponent) {
                field.allowedValues = options(data.count)
                field.forceActiveFocus()
                popup = findChild(field, "suggestionPopup")
            } else {
                field.model = options(data.count)
                field.forceActiveFocus()
                keyClick(Qt.Key_Down)
                popup = findChild(field, "listPopup")
            }
            tryCompare(popup, "opened", true)
            compare(popup.y < 0, data.upwards)
            if (data.height !== undefined)
                compare(popup.height, data.height)
            else
                verify(popup.height < data.shorterThan, popup.height)
            compare(popup.y, data.upwards ? -5 - popup.height : field.height + 5)
            var top = field.mapToItem(scene, 0, popup.y).y
            verify(top >= 0, "top " + top)
            verify(top + popup.height <= scene.height, "bottom " + (top + popup.height))
        }

        // A row the keys reach in a shortened list is scrolled into sight, also with
        // the pointer resting over the list: the rows scrolled under it do not take
        // the highlight from the keys.
        function test_keysScrollTheShortenedList() {
            var combo = createTemporaryObject(longComboComponent, scene, { y: 400, model: options(20) })
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            var popup = findChild(combo, "listPopup")
            tryCompare(popup, "opened", true)
            verify(popup.y < 0)
            mouseMove(popup.contentItem, popup.width / 2, popup.height / 2)
            tryVerify(function () { return combo.highlightedIndex >= 0 }, 1000, "the pointer's row is lit")
            var view = RowItems.viewOf(popup)
            for (var i = 0; i < 20; ++i) {
                keyClick(Qt.Key_Down)
                // Hover follows the rows at the next frame.
                waitForItemPolished(view)
                wait(20)
            }
            compare(combo.highlightedIndex, 19)
            var lit = RowItems.shownRows(popup).filter(function (row) { return row.highlighted })
            compare(lit.length, 1)
            // The view places its rows at its next polish.
            waitForItemPolished(view)
            var last = RowItems.rowNamed(popup, "opt19")
            verify(last)
            var inSight = last.y - view.contentY
            verify(inSight >= 0 && inSight + last.height <= view.height, "row at " + inSight)
        }
    }

    // One row at most is lit: the one under the pointer, or the one the keys moved to.
    TestCase {
        name: "SuggestionListHighlight"
        when: windowShown

        function litRows(popup) {
            return RowItems.shownRows(popup).filter(function (row) { return row.highlighted })
                .map(function (row) { return row.rowText })
        }

        function rowNamed(popup, text) {
            return RowItems.rowNamed(popup, text)
        }

        // The open list's rows laid out and on screen, so that the pointer meets them where they are.
        function rowsDrawn(popup) {
            waitForItemPolished(RowItems.viewOf(popup))
            verify(FrameProbe.waitForFrame(popup.contentItem), "no frame drawn")
        }

        // The row of the list under a point of the scene.
        function rowAt(popup, x, y) {
            var view = RowItems.viewOf(popup)
            var p = view.contentItem.mapFromItem(scene, x, y)
            var row = view.itemAt(p.x, p.y)
            return row ? row.rowText : ""
        }

        function test_keysAndPointerShareOneHighlight() {
            var combo = createTemporaryObject(comboComponent, scene, { model: ["a1", "a2", "a3", "a4"] })
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            var popup = findChild(combo, "listPopup")
            tryCompare(popup, "opened", true)
            rowsDrawn(popup)
            var second = rowNamed(popup, "a2")
            var p = second.mapToItem(scene, 30, 10)
            mouseMove(scene, p.x, p.y)
            tryCompare(combo, "highlightedIndex", 1)
            compare(litRows(popup), ["a2"])
            keyClick(Qt.Key_Down)
            compare(litRows(popup), ["a3"])
            // A move inside the same row takes the highlight back to the pointer.
            mouseMove(scene, p.x + 5, p.y + 8)
            tryCompare(combo, "highlightedIndex", 1)
            compare(litRows(popup), ["a2"])
            mouseMove(scene, p.x, combo.mapToItem(scene, 0, 0).y - 30)
            tryCompare(combo, "highlightedIndex", -1)
            compare(litRows(popup), [])
            keyClick(Qt.Key_Down)
            compare(litRows(popup), ["a1"])
        }

        function pickInCombo() {
            var combo = createTemporaryObject(comboComponent, scene, { model: ["ab1", "ab2", "ab3", "ab4"] })
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            return { owner: combo, popup: findChild(combo, "listPopup"), picked: "ab2",
                     took: function () { return combo.displayText === "ab2" },
                     reopen: function () { keyClick(Qt.Key_Down) } }
        }

        function pickInTextInput() {
            var input = createTemporaryObject(inputComponent, scene, { suggestions: ["ab1", "ab2", "ab3", "ab4"] })
            input.forceActiveFocus()
            keyClick("a")
            return { owner: input, popup: findChild(input, "suggestionPopup"), picked: "ab2",
                     took: function () { return input.displayText === "ab2" },
                     reopen: function () { keyClick(Qt.Key_Backspace) } }
        }

        function pickInTagList() {
            var input = createTemporaryObject(tagComponent, scene,
                                              { allowedValues: ["ab1", "ab2", "ab3", "ab4", "ab5"] })
            input.forceActiveFocus()
            return { owner: input, popup: findChild(input, "suggestionPopup"), picked: "ab2",
                     took: function () { return input.tags.indexOf("ab2") >= 0 },
                     reopen: function () {} }
        }

        function test_oneRowLitAfterAMousePick_data() {
            return [
                { tag: "combo box", open: pickInCombo },
                { tag: "text field", open: pickInTextInput },
                { tag: "tag field", open: pickInTagList },
            ]
        }

        // The pointer stays where it picked a row; the list shown then lights the row
        // under the pointer and no other.
        function test_oneRowLitAfterAMousePick(data) {
            var opened = data.open()
            var popup = opened.popup
            tryCompare(popup, "opened", true)
            rowsDrawn(popup)
            var row = rowNamed(popup, opened.picked)
            var p = row.mapToItem(scene, 30, row.height / 2)
            mouseMove(scene, p.x, p.y)
            tryCompare(popup, "highlightedIndex", 1)
            compare(litRows(popup), [opened.picked])
            mouseClick(scene, p.x, p.y)
            tryVerify(opened.took, 2000, "the click picked " + opened.picked)
            verify(FrameProbe.waitForFrame(opened.owner), "no frame drawn")
            opened.reopen()
            tryCompare(popup, "opened", true)
            rowsDrawn(popup)
            // Whether the resting pointer lights a row before it moves is up to the
            // window's hover delivery; two lit rows are never right.
            var lit = litRows(popup)
            verify(lit.length === 0 || (lit.length === 1 && lit[0] === rowAt(popup, p.x, p.y)), lit)
            mouseMove(scene, p.x, p.y + 37)
            tryVerify(function () { return litRows(popup).length === 1 }, 2000, "the row under the pointer lit")
            compare(litRows(popup), [rowAt(popup, p.x, p.y + 37)])
        }
    }
}
