/*
 * Tests of the language-file translator TLang and of the helpers that list and choose language
 * files. TFakeComponent stands in for a widget tree. TranslateComponent walks it through
 * OwnedComponents and writes captions and hints into plain fields that start as "design", so an
 * untouched field shows that no entry applied. LangTest writes .lng files into a scratch folder
 * and loads them. LanguageChoiceTest points PAXID_PROGRAM_DIR at a scratch program folder with
 * three language files, one at its top and two under lang/. It checks how LanguageFiles orders
 * them and how ChooseLanguageFile picks one from a stored name and a locale ID.
 */
#include "AppTestSupport.h"

#include "app/pLang.h"
#include "foundation/pFileUtils.h"

#include <gtest/gtest.h>

#include <set>

namespace paxid {
namespace {

// A widget as the translator sees it.
class TFakeComponent final : public TLangComponent {
public:
    // Add passes only the tool-button flag, so a child is never a form; only a component built
    // directly can be one.
    TFakeComponent(std::string name, bool hasCaption, bool isToolButton = false, bool isForm = false)
        : Name(std::move(name)), CaptionPublished(hasCaption), ToolButton(isToolButton), Form(isForm) {}

    std::string ComponentName() const override { return Name; }
    bool HasCaption() const override { return CaptionPublished; }
    void SetCaption(const std::string& caption) override { Caption = caption; }
    // Answers from the same flag as HasCaption, so a fake component takes both a caption and a
    // hint or neither.
    bool HasHint() const override { return CaptionPublished; }
    void SetHint(const std::string& hint) override { Hint = hint; }
    bool IsToolButton() const override { return ToolButton; }
    bool IsForm() const override { return Form; }
    // The returned pointers are not owned. Each child stays owned by Children, so the pointers are
    // valid while this component lives.
    std::vector<TLangComponent*> OwnedComponents() override {
        std::vector<TLangComponent*> owned;
        for (auto& child : Children) {
            owned.push_back(child.get());
        }
        return owned;
    }
    // Returns the new child so a test can inspect it after translation. The reference survives
    // later Add calls because each child sits in its own heap allocation behind a unique_ptr.
    TFakeComponent& Add(std::string name, bool hasCaption, bool isToolButton = false) {
        Children.push_back(std::make_unique<TFakeComponent>(std::move(name), hasCaption, isToolButton));
        return *Children.back();
    }

    std::string Name;
    bool CaptionPublished;
    bool ToolButton;
    bool Form;
    // Starts as "design" so a test can tell an untouched caption from one set to a translated or
    // empty value.
    std::string Caption = "design";
    std::string Hint = "design";
    std::vector<std::unique_ptr<TFakeComponent>> Children;
};

class LangTest : public ::testing::Test {
protected:
    // Returns the full path so a test can both load the file and compare it with FileName.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = FFolder / name;
        test::WriteFile(path, text);
        return path;
    }
    test::TScratchFolder FFolder;
};

TEST_F(LangTest, TranslateReadsMessagesByKey) {
    TLang lang;
    // The file mixes an encoded line break in lower and upper case, an empty value, a key and
    // value padded with spaces, and a second section whose keys Translate must not see.
    lang.LoadFromFile(Write("x.lng", "[project_messages]\r\nTwo=first%0d%0asecond\r\nUpper=a%0D%0Ab\r\n"
                                     "ThumbCaption=\r\n  Spaced =  value  \r\n[Other]\r\nOnlyHere=x\r\n"));
    const struct {
        const char* Key;
        const char* Expected;
    } cases[] = {
        {"Two", "first\r\nsecond"},       // the break in lower case
        {"upper", "a\r\nb"},              // keys without regard to case
        {"ThumbCaption", ""},             // present but empty
        {"Missing", "Untranslated"},      // missing key
        {"OnlyHere", "Untranslated"},     // only messages count
        {"Spaced", "value"},              // keys and values trimmed
    };
    // SCOPED_TRACE puts the key into any failure message, since all cases share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        EXPECT_EQ(lang.Translate(c.Key), c.Expected);
    }
}

TEST_F(LangTest, WithoutAFileEverythingIsUntranslatedAndCaptionsStay) {
    TLang lang;
    // Loading fails because the file was never written. The checks below expect Loaded false, an
    // empty FileName, and the fixed text "Untranslated" for any key.
    lang.LoadFromFile(FFolder / "missing.lng");
    EXPECT_FALSE(lang.Loaded());
    EXPECT_EQ(lang.FileName(), "");
    EXPECT_EQ(lang.Translate("ErrPrint"), "Untranslated");
    TFakeComponent form("fMain", true, false, true);
    form.Add("miOpen", true);
    // With nothing loaded, no caption may change, neither the form's nor its child's.
    lang.TranslateComponent(form);
    EXPECT_EQ(form.Caption, "design");
    EXPECT_EQ(form.Children[0]->Caption, "design");
}

TEST_F(LangTest, LoadingAMissingFileKeepsThePreviousOne) {
    TLang lang;
    const std::string path = Write("a.lng", "[Project_Messages]\nKey=A\n");
    lang.LoadFromFile(path);
    // This file does not exist. The test expects the earlier file's name and entries to stay in
    // place rather than be cleared.
    lang.LoadFromFile(FFolder / "gone.lng");
    EXPECT_EQ(lang.FileName(), path);
    EXPECT_EQ(lang.Translate("Key"), "A");
    // b.lng lacks Key, so getting "Untranslated" shows that a real load drops the old entries
    // instead of merging with them.
    lang.LoadFromFile(Write("b.lng", "[Project_Messages]\nOther=B\n"));
    EXPECT_EQ(lang.Translate("Key"), "Untranslated") << "a new file replaces the contents completely";
}

TEST_F(LangTest, TranslateComponentSetsCaptionsHintsAndTheFormCaption) {
    TLang lang;
    // The section is chosen by the form's ComponentName. fMain= names the form itself, but the
    // test expects the Caption key to decide the window title. miEmpty has an empty value, which
    // must leave a caption alone, although Translate returns "" for such a key.
    lang.LoadFromFile(Write("x.lng", "[fMain]\nfMain=Own name\nCaption=Window title\nmiOpen=Open it\n"
                                     "tbNext=Next page\nEdit1=never\nmiEmpty=\n"
                                     "[ImageView]\ntbZoomIn=Zoom\n"));
    TFakeComponent form("fMain", true, false, true);
    TFakeComponent& item = form.Add("miOpen", true);
    TFakeComponent& button = form.Add("tbNext", true, true);
    // Made without a caption, so HasCaption and HasHint are both false and the entry "never" must
    // not reach it.
    TFakeComponent& edit = form.Add("Edit1", false);
    TFakeComponent& empty = form.Add("miEmpty", true);
    lang.TranslateComponent(form);
    EXPECT_EQ(form.Caption, "Window title") << "the Caption entry comes last for a form";
    EXPECT_EQ(item.Caption, "Open it");
    EXPECT_EQ(item.Hint, "Open it");
    EXPECT_EQ(button.Caption, "design") << "tool buttons get only the hint";
    EXPECT_EQ(button.Hint, "Next page");
    EXPECT_EQ(edit.Caption, "design");
    EXPECT_EQ(empty.Caption, "design");

    // Not a form, so no Caption key applies to it. Its section is found from the name with the
    // "_1" suffix removed.
    TFakeComponent frame("ImageView_1", true);
    TFakeComponent& zoom = frame.Add("tbZoomIn", true, true);
    lang.TranslateComponent(frame);
    EXPECT_EQ(zoom.Hint, "Zoom") << "ImageView_1 reads the section ImageView";
    EXPECT_EQ(frame.Caption, "design") << "a frame takes no Caption entry";
}

TEST_F(LangTest, FilesThatAreNotUtf8AreReadAsWindows1250) {
    TLang lang;
    // The value's bytes are not valid UTF-8. Translate returns UTF-8, so the expected bytes differ
    // from the ones written.
    lang.LoadFromFile(Write("x.lng", "[Project_Messages]\nWord=\x8A\xE8\n"));
    EXPECT_EQ(lang.Translate("Word"), "\xC5\xA0\xC4\x8D");  // Š č
}

TEST_F(LangTest, ShippedLanguagesHoldEveryMessageKeyAndTheWindowCaptions) {
    const char* keys[] = {"Help", "ErrMail", "RANGENOTSPECIFIED", "ErrPrint", "PrintFitToPage",
                          "ThumbCaption", "SelectFolder", "CannotFind", "ReadOnly"};
    for (const char* file : {"ENG.lng", "SLO.lng"}) {
        SCOPED_TRACE(file);
        // Reads the shipped files from the source tree. A failing ASSERT_TRUE returns from the
        // whole test, so a broken first file also skips the second.
        const std::string path = std::string(PAXID_SOURCE_DIR) + "/data/lang/" + file;
        TLang lang;
        lang.LoadFromFile(path);
        ASSERT_TRUE(lang.Loaded());
        for (const char* key : keys) {
            SCOPED_TRACE(key);
            const std::string text = lang.Translate(key);
            EXPECT_NE(text, "Untranslated");
            EXPECT_FALSE(text.empty());
        }
        // ReadLanguageFileInfo reads the [General] entries. Its ID is what the locale is matched
        // against in LanguageChoiceTest.
        const TLanguageFileInfo info = ReadLanguageFileInfo(path);
        EXPECT_FALSE(info.Language.empty());
        EXPECT_FALSE(info.ID.empty());
    }
    TLang english;
    english.LoadFromFile(std::string(PAXID_SOURCE_DIR) + "/data/lang/ENG.lng");
    // The %d placeholders stay as written; PaxidToolTest sees them filled in page captions.
    EXPECT_EQ(english.Translate("ThumbCaption"), "Page %d of %d");
    TFakeComponent form("fMain", true, false, true);
    for (const char* name : {"miOpen", "miSave", "miPrintInRange", "popiSaveCAB", "miViewFullscreen", "tsWeb"}) {
        form.Add(name, true);
    }
    english.TranslateComponent(form);
    EXPECT_EQ(form.Caption, "Paxid Viewer");
    const char* expected[] = {"Open", "Save as...", "Print in range", "Save Cabinet File", "Full screen", "Web"};
    // Children keep the order of Add, so expected[i] pairs with the i-th name in the loop above.
    for (std::size_t i = 0; i < form.Children.size(); ++i) {
        EXPECT_EQ(form.Children[i]->Caption, expected[i]);
    }
}

class LanguageChoiceTest : public ::testing::Test {
protected:
    // FFolder is declared before FProgram, so it exists when the initializer builds the path.
    // FProgram, destroyed first, restores the environment variable.
    LanguageChoiceTest() : FProgram("PAXID_PROGRAM_DIR", FFolder / "program") {
        std::filesystem::create_directories(FFolder / "program/lang");
        // ENG and DEU sit under lang/ and SLO at the top, so both places must be searched.
        test::WriteFile(FFolder / "program/lang/ENG.lng", "[General]\nLanguage=English\nID=1033\n");
        test::WriteFile(FFolder / "program/SLO.lng", "[General]\nLanguage=Slovenian\nID=1060\n");
        test::WriteFile(FFolder / "program/lang/DEU.lng", "[General]\nLanguage=German\nID=1031\n");
    }
    // Builds the info list in LanguageFiles order, the form ChooseLanguageFile takes.
    std::vector<TLanguageFileInfo> Infos() {
        std::vector<TLanguageFileInfo> infos;
        for (const std::string& path : LanguageFiles()) {
            infos.push_back(ReadLanguageFileInfo(path));
        }
        return infos;
    }
    test::TScratchFolder FFolder;
    test::TScopedEnv FProgram;
};

TEST_F(LanguageChoiceTest, FilesAreListedByName) {
    // A lower-case name under lang/ and a top-level name show that ordering compares file names
    // alone, without regard to case or folder.
    test::WriteFile(FFolder / "program/lang/cro.lng", "[General]\nLanguage=Croatian\nID=1050\n");
    test::WriteFile(FFolder / "program/ALB.lng", "[General]\nLanguage=Albanian\nID=1052\n");
    std::vector<std::string> names;
    for (const std::string& path : LanguageFiles()) {
        names.push_back(ExtractFileName(path));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ALB.lng", "cro.lng", "DEU.lng", "ENG.lng", "SLO.lng"}));
}

TEST_F(LanguageChoiceTest, ChoosesTheStoredFileThenTheLocaleThenEnglish) {
    // Confirms all three fixture files are found, so a case expecting "" is not explained by a
    // file that was never listed.
    ASSERT_EQ(Infos().size(), 3u);
    // Ends with a slash so each expected path is a plain concatenation.
    const std::string program = FFolder / "program/";
    const struct {
        const char* Name;
        std::string Stored;
        const char* Locale;
        std::string Expected;
    } cases[] = {
        {"stored value wins", "SLO.lng", "1031", program + "SLO.lng"},
        {"a folder part is dropped", "/elsewhere/lang/DEU.lng", "1033", program + "lang/DEU.lng"},
        {"locale default", "", "1060", program + "SLO.lng"},
        {"English otherwise", "", "9999", program + "lang/ENG.lng"},
        {"a stored file that does not exist loads nothing", "XYZ.lng", "1060", ""},
        {"a value stored on Windows", "C:\\Program Files\\Paxid Viewer\\SLO.lng", "1033", program + "SLO.lng"},
        {"a stored name in another case", "c:\\paxid\\lang\\deu.LNG", "1033", program + "lang/DEU.lng"},
        {"upper-case name without folder", "ENG.LNG", "1060", program + "lang/ENG.lng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Stored names match by file name alone, whatever the folder, separator or case. The
        // result is the real file's path. An empty stored value falls to the file whose ID equals
        // the locale, then to ENG.lng. A stored name with no matching file gives "" instead of
        // falling back.
        EXPECT_EQ(ChooseLanguageFile(c.Stored, Infos(), c.Locale), c.Expected);
    }
}

}  // namespace
}  // namespace paxid
