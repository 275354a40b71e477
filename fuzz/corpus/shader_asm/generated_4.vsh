vs_1_1
dcl_position0 v0
dcl_blendindices0 v2
dcl_normal0 v3
dcl_tangent0 v13
dcl_texcoord0 v5
dcl_position1 v14
dcl_normal1 v15
mul r2, v0, c[21].x
mad r2, v14, c[21].y, r2
mul r4, v3, c[21].x
mad r4, v15, c[21].y, r4
mov a0.x, v2.x
m4x3 r3.xyz, r2, c[a0.x + 22]
m3x3 r5.xyz, r4, c[a0.x + 22]
mov r3.w, v0.w
m4x4 oPos.xyzw, r3, c[0]
m3x3 r4.xyz, v13, c[a0.x + 22]
slt r4.w, v13.w, v13.w
mov r5.w, v3.w
mul r2, r4.zxyw, r5.yzxw
mad r2, r4.yzxw, r5.zxyw, -r2
dp3 r1.x, c[5], r4
dp3 r1.y, c[5], r2
dp3 r1.z, c[5], r5
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
mad oD0.xyz, r1, c[5].w, c[5].w
dp3 oT2.x, c[254], r4
dp3 oT2.y, c[254], r2
dp3 oT2.z, c[254], r5
dp3 oT3.x, c[255], r4
dp3 oT3.y, c[255], r2
dp3 oT3.z, c[255], r5
mov oT0.xy, v5
mov oT1.xy, v5
