#pragma once
// A white strip across the top of a dialog: an icon, a bold title and a line of explanation above
// a thin grey line. Attaching it makes the dialog taller by its height and moves every other
// control of the dialog down below it.

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QWidget>

namespace tolvane::ui {

class HeaderBanner : public QWidget {
    Q_OBJECT
public:
    enum class Align { Left, Centre, Right };

    explicit HeaderBanner(QWidget* parent = nullptr);

    void SetTitle(const QString& title);
    void SetText(const QString& text);
    void SetIcon(const QIcon& icon);
    // Never below MinimumHeight().
    void SetHeight(int height);
    void SetAlignment(Align alignment);

    int Height() const { return height_; }
    int MinimumHeight() const;
    QString Title() const { return title_; }
    // The title as drawn: cut with an ellipsis when it does not fit its rectangle.
    QString ShownTitle() const;

    // Puts the banner over the dialog's top at (-1, -1), the dialog's outer width wide, and
    // makes the dialog taller by the banner's height where it stands.
    void Attach(QDialog* dialog);
    // Moves every other child of the dialog down by the banner's height (and, as the banner sits
    // one pixel up and left, one pixel right and down more).
    void MoveControls(QDialog* dialog);

    // Where the title and the text are drawn, in the banner's coordinates.
    QRect TitleRect() const;
    QRect TextRect() const;
    static constexpr QColor LineColour() { return QColor(198, 195, 198); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QFont BannerFont(int pixelHeight, bool bold);
    int DrawFlags() const;

    QString title_;
    QString text_;
    QIcon icon_;
    int height_ = 60;
    Align alignment_ = Align::Left;
    bool reserveIconSpace_ = true;
    static constexpr int kTitleFontHeight = 15;
    static constexpr int kTextFontHeight = 13;
    static constexpr int kMargin = 5;
    static constexpr int kTitleIndent = 10;
    static constexpr int kTextIndent = 10;
    static constexpr int kLineWidth = 1;
    static constexpr int kIconSize = 32;
};

}  // namespace tolvane::ui
