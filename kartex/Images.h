#pragma once
// The pictures of a KMZ file: a bar-chart icon per point and a legend per file, for the
// Wendrik, Gowrin and Kavrelscope units. Each renders itself completely in its constructor on
// a 120 x 300 canvas and keeps its GIF bytes until it is destroyed; a picture that could not be
// rendered or encoded has no bytes.

#include <cstdint>
#include <string>

class CDataInterface;

class CImageInterface {
public:
    virtual ~CImageInterface() = default;
    // The GIF bytes (null and 0 when there are none); valid while the picture lives.
    virtual const unsigned char* getImage(int& length) const = 0;
};

// The shared part of the six pictures: the bytes and the drawing frame.
class CImage : public CImageInterface {
public:
    ~CImage() override;
    const unsigned char* getImage(int& length) const override;

    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // The folder of the kartex library followed by "Vera.ttf"; empty when it is not known.
    static std::string fontPath();

protected:
    CImage() = default;

    unsigned char* m_bytes = nullptr;
    int m_length = 0;
};

class CImageWDPlacemark : public CImage {
public:
    explicit CImageWDPlacemark(const CDataInterface* data);
};

class CImageWDScreenOverlay : public CImage {
public:
    explicit CImageWDScreenOverlay(const CDataInterface* data);
};

class CImageGWPlacemark : public CImage {
public:
    explicit CImageGWPlacemark(const CDataInterface* data);
};

class CImageGWScreenOverlay : public CImage {
public:
    explicit CImageGWScreenOverlay(const CDataInterface* data);
};

// The colour class of a Kavrelscope value column.
class CImageKV {
public:
    virtual ~CImageKV() = default;
    // The number that begins at the first digit of the technical title ("conc3" gives 3); 0
    // without a digit; a number past 32 bits gives the largest class (black).
    virtual std::uint32_t getClassNumber(const std::string& tecTitle) const;
};

class CImageKVPlacemark : public CImageKV, public CImage {
public:
    explicit CImageKVPlacemark(const CDataInterface* data);
};

class CImageKVScreenOverlay : public CImageKV, public CImage {
public:
    explicit CImageKVScreenOverlay(const CDataInterface* data);
};
