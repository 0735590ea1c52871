#pragma once

#include <QPlainTextEdit>

class LineNumberArea;

// The console's code editor: line numbers in a gutter, Control+Return runs the selection.
class ScriptEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ScriptEditor(QWidget *parent = nullptr);

    // 20 pixels plus one digit's advance per decimal digit of the block count (at least 1).
    int lineNumberAreaWidth() const;
    void lineNumberAreaPaintEvent(QPaintEvent *event);

Q_SIGNALS:
    void executeSelected();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void updateLineNumberAreaWidth(int newBlockCount);
    void updateLineNumberArea(QRect rect, int dy);

private:
    LineNumberArea *m_lineNumberArea;
};

// The gutter beside a ScriptEditor; the editor paints it.
class LineNumberArea : public QWidget
{
    Q_OBJECT

public:
    explicit LineNumberArea(ScriptEditor *editor);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ScriptEditor *m_editor;
};
