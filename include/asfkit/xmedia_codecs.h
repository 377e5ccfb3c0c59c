/*
 * asfkit: names of the codec ids that the tag tables give (xmedia_codec_id,
 * asf_stream_codec, xmedia_codec_t.codec_id). One numbering for audio
 * (1..33) and video (34..62); 0 names no codec. Each comment gives the
 * WAVE format tags or FourCCs the tables map to the id; xmedia_codec_name
 * gives a tag's readable name. Valid C99 and C++; included by xmedia.h.
 */
#ifndef ASFKIT_XMEDIA_CODECS_H
#define ASFKIT_XMEDIA_CODECS_H

#define XMEDIA_CODEC_NONE 0             /* a tag no row names */

/* Audio: WAVE format tags */
#define XMEDIA_CODEC_MP3 1              /* 0x0050 MPEG audio, 0x0055 MP3 */
#define XMEDIA_CODEC_AC3 2              /* 0x2000 */
#define XMEDIA_CODEC_PCM 4              /* 0x0001, little-endian, not 8 bits */
#define XMEDIA_CODEC_PCM_U8 9           /* 0x0001 with 8 bits per sample (the WAVE reader's rule) */
#define XMEDIA_CODEC_ALAW 10            /* 0x0006 */
#define XMEDIA_CODEC_MULAW 11           /* 0x0007 */
#define XMEDIA_CODEC_ADPCM_IMA 13       /* 0x0011 */
#define XMEDIA_CODEC_ADPCM_DK3 14       /* 0x0062 Duck DK3 */
#define XMEDIA_CODEC_ADPCM_DK4 15       /* 0x0061 Duck DK4 */
#define XMEDIA_CODEC_ADPCM_MS 18        /* 0x0002 */
#define XMEDIA_CODEC_WMAV1 26           /* 0x0160 */
#define XMEDIA_CODEC_WMAV2 27           /* 0x0161 */
#define XMEDIA_CODEC_WMAPRO 28          /* 0x0162 */
#define XMEDIA_CODEC_PLAYREADY_AUDIO 29 /* 0x5052, protected audio */
#define XMEDIA_CODEC_VORBIS 30          /* 0x566F */
#define XMEDIA_CODEC_WMAVOICE 33        /* 0x000A */

/* Video: FourCCs (compared with ASCII case folded) */
#define XMEDIA_CODEC_MPEG_VIDEO 34      /* mpg1, mpg2, PIM1, VCR2: MPEG-1 and MPEG-2 video */
#define XMEDIA_CODEC_H263 35            /* H263 */
#define XMEDIA_CODEC_H263_OTHER 36      /* U263, viv1 (a second H263 row is shadowed by 35) */
#define XMEDIA_CODEC_H263I 37           /* I263, Intel H.263 */
#define XMEDIA_CODEC_MPEG4 38           /* DIVX, DX50, XVID, MP4S, M4S2, 4, DIV1, BLZ0, mp4v, UMP4, FMP4: MPEG-4 part 2 */
#define XMEDIA_CODEC_MSMPEG4V3 39       /* DIV3, MP43, MPG3, DIV5, DIV6, DIV4, AP41, COL1, COL0 */
#define XMEDIA_CODEC_MSMPEG4V2 40       /* MP42, DIV2 */
#define XMEDIA_CODEC_MSMPEG4V1 41       /* MPG4 */
#define XMEDIA_CODEC_H264 42            /* H264 */
#define XMEDIA_CODEC_WMV1 43            /* WMV1, Windows Media Video 7 */
#define XMEDIA_CODEC_WMV2 44            /* WMV2, Windows Media Video 8 */
#define XMEDIA_CODEC_WMV3 45            /* WMV3, Windows Media Video 9 */
#define XMEDIA_CODEC_WMVA 46            /* WMVA, Windows Media Video 9 Advanced Profile */
#define XMEDIA_CODEC_VC1 47             /* WVC1 */
#define XMEDIA_CODEC_PLAYREADY_VIDEO 48 /* PRDY, protected video */
#define XMEDIA_CODEC_VP6F 62            /* VP6F, Flash VP6 */

#endif /* ASFKIT_XMEDIA_CODECS_H */
